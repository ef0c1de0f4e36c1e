# The sources of the assembler's library (all but main): the list this folder's
# CMakeLists.txt and the browser build (web/CMakeLists.txt) both build.
set(SIG_ASM_SOURCES
    field_parsers.cpp source_scanner.cpp listing.cpp diagnostics.cpp assembler.cpp assemble_text.cpp)
list(TRANSFORM SIG_ASM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
