# The sources of the disassembler's library (all but main): the list this
# folder's CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_DIS_SOURCES
    disassembler.cpp)
list(TRANSFORM SIG_DIS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
