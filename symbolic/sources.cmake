# The symbolic form's sources: its table of words alone (for what only colours the
# form), and the lexer, translator and build, which link the coefficient chains
# (design/sources.cmake's first list) and the assembler. The list this folder's
# CMakeLists.txt builds, and the one a browser build takes.
set(SIG_SYMBOLIC_WORDS_SOURCES vocabulary.cpp)
set(SIG_SYMBOLIC_SOURCES lexer.cpp translator.cpp source_build.cpp)
list(TRANSFORM SIG_SYMBOLIC_WORDS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM SIG_SYMBOLIC_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
