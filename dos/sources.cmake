# The sources of the DOS conventions library: the list this folder's
# CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_DOS_SOURCES
    cp866.cpp console.cpp text_file.cpp command_line.cpp)
list(TRANSFORM SIG_DOS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
