// What every program run in the module shares: the process set-up and the files
// that stand for a batch program's standard output and standard error. Used by
// both modules the page loads (web_api.cpp, web_symbolic.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Where a batch program's standard output and standard error go.
constexpr const char* OUT_FILE = "/out";
constexpr const char* ERR_FILE = "/err";

// The module's process set-up, before every program: new files readable by the
// page (the memory file system starts with umask 0), and the programs' texts as
// CP866 bytes, which the page decodes with its table.
void prepare();

// The arguments the page passes, one a line.
std::vector<std::string> split_arguments(std::string_view text);

// A batch driver on its arguments, standard output and standard error.
using Driver = std::function<int(const std::vector<std::string>&, std::FILE*, std::FILE*)>;

// prepare(), then `driver` on `arguments` (one a line) with /out and /err; gives
// its status, or -1 when /out or /err cannot be made.
int run_driver(const char* arguments, const Driver& driver);

}  // namespace web
