# The larger console commands (IN, OUT, LIST, SAVE, LOAD, ABOUT, F1 help): their
# sources join the console library, their tests are defined here.
target_sources(console PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/input_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_about.cpp)

sig_test(console_commands_test
  ${CMAKE_CURRENT_LIST_DIR}/input_setup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_viewer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_about_test.cpp
  LIBS console)
sig_test(console_commands_tmux_test ${CMAKE_CURRENT_LIST_DIR}/commands_tmux_test.cpp LIBS tmux_session)
# The source root for the tests that read shipped files, should SIG_SOURCE not reach them.
target_compile_definitions(console_commands_test PRIVATE SIG_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
target_compile_definitions(console_commands_tmux_test PRIVATE SIG_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
