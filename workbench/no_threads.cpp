// A build without threads (SIG_THREADS off): the work is done on the calling thread.
#include "workbench/threads.h"

namespace workbench {

void share_out(int, const std::function<void()>& work, const std::function<void()>&) { work(); }

int available_cores() { return 1; }

}  // namespace workbench
