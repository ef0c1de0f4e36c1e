# The sources of sigsim's library (all but main): the list this folder's
# CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_SIGSIM_SOURCES
    sigsim.cpp sigsim_host.cpp)
list(TRANSFORM SIG_SIGSIM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
