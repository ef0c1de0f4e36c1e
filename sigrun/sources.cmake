# The sources of sigrun's library (all but main): the list this folder's
# CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_SIGRUN_SOURCES
    sigrun.cpp options.cpp numbers.cpp inputs.cpp outputs.cpp batch_host.cpp reports.cpp info.cpp
    analyses.cpp vcd.cpp measures.cpp)
list(TRANSFORM SIG_SIGRUN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
