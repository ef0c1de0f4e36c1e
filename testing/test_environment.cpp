// Linked into every test binary (sig_test): the tests run with SIG_CHARSET=cp866, so
// the programs' messages reach them as the CP866 bytes they are held in, whatever the
// locale of the shell that started the tests. The programs the tests start inherit it.
// The tests of the encoding policy itself set or remove it for what they test.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool charset_is_set = ::setenv("SIG_CHARSET", "cp866", 1) == 0;
}  // namespace
