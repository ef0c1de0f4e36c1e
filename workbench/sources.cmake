# The workbench's sources: the list this folder's CMakeLists.txt and the browser
# build (web/CMakeLists.txt) both build. The audio files and the threads are each
# one unit with the library behind it, or another without (SIG_AUDIO_FILES and
# SIG_THREADS off, as the browser build sets them).
set(SIG_WORKBENCH_SOURCES
    program_facts.cpp measuring_run.cpp progress.cpp sweep.cpp windows.cpp spectrum.cpp distortion.cpp noise.cpp transfer.cpp interpolation.cpp pictures.cpp audio_files.cpp)
if(SIG_AUDIO_FILES)
  list(APPEND SIG_WORKBENCH_SOURCES audio_in.cpp audio_out.cpp)
else()
  list(APPEND SIG_WORKBENCH_SOURCES no_audio_files.cpp)
endif()
if(SIG_THREADS)
  list(APPEND SIG_WORKBENCH_SOURCES threads.cpp)
else()
  list(APPEND SIG_WORKBENCH_SOURCES no_threads.cpp)
endif()
list(TRANSFORM SIG_WORKBENCH_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
# Bode readouts and group delay.
list(APPEND SIG_WORKBENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bode.cpp)
# Responses in time.
list(APPEND SIG_WORKBENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_response.cpp)
