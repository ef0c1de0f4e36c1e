# The sources of the safe files library: the list this folder's CMakeLists.txt
# and the browser build (web/CMakeLists.txt) both build.
set(SIG_FILES_SOURCES
    replaced_file.cpp file_identity.cpp paths.cpp reasons.cpp)
list(TRANSFORM SIG_FILES_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
