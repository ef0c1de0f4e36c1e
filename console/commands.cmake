# The larger console commands (IN, OUT, LIST, SAVE, LOAD, ABOUT, F1 help): their
# sources join the console library, their tests are defined here.
target_sources(console PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stub_commands.cpp)
