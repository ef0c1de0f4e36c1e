# The sources of the screen model and the keys, which every build has: the list
# this folder's CMakeLists.txt and the browser build (web/CMakeLists.txt) both
# build. The terminal back ends are each build's own.
set(SIG_TERM_SOURCES
    screen.cpp keys.cpp style.cpp)
list(TRANSFORM SIG_TERM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
