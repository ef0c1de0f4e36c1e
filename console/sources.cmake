# The sources of the console library: the list this folder's CMakeLists.txt and
# the browser build (web/CMakeLists.txt) both build.
set(SIG_CONSOLE_SOURCES
    status.cpp menu.cpp readout.cpp cell_entry.cpp input.cpp input_setup.cpp output_table.cpp
    page_viewer.cpp config_commands.cpp help_about.cpp)
list(TRANSFORM SIG_CONSOLE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
