// sigrun's exit statuses, which scripts and make read.
#pragma once

namespace sigrun {

constexpr int SIGRUN_OK = 0;
constexpr int SIGRUN_USAGE = 1;          // a usage error, or a file that cannot be read or written
constexpr int SIGRUN_ERROR_STOP = 2;     // the run ended at a stop with code 2..7
constexpr int SIGRUN_OVERFLOW_STOP = 3;  // --stop-on-overflow ended the run

}  // namespace sigrun
