# The sources of the engine library: the list this folder's CMakeLists.txt and
# the browser build (web/CMakeLists.txt) both build. The threaded handlers'
# instances are built apart, one object per operation that operations.cmake
# names.
set(SIG_SIM_SOURCES
    configuration.cpp cell_value.cpp engine_program_file.cpp engine_state.cpp engine_decode.cpp
    engine_inputs.cpp engine_handlers.cpp engine_runner.cpp)
list(TRANSFORM SIG_SIM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
