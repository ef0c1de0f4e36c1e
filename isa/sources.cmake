# The sources of the instruction set library: the list this folder's
# CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_ISA_SOURCES
    code_file.cpp instruction_text.cpp)
list(TRANSFORM SIG_ISA_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
