# The sources of the SVG writer: the list this folder's CMakeLists.txt and the
# browser build (web/CMakeLists.txt) both build.
set(SIG_SVG_SOURCES
    plot.cpp)
list(TRANSFORM SIG_SVG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
