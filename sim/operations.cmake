# The names of the operations, read from SIM_OPERATIONS in engine_operation_list.h,
# the one list of them: one object of the threaded handlers is built per name, by
# the native build and by the browser build. A changed list configures again.
function(sig_operation_names out)
  set(list_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/engine_operation_list.h)
  file(STRINGS ${list_file} operation_list REGEX "^#define SIM_OPERATIONS\\(X\\) ")
  string(REGEX MATCHALL "X\\([A-Za-z]+\\)" operation_items "${operation_list}")
  string(REGEX REPLACE "X\\(([A-Za-z]+)\\)" "\\1" operations "${operation_items}")
  if(NOT operations)
    message(FATAL_ERROR "engine_operation_list.h has no SIM_OPERATIONS line")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  set(${out} ${operations} PARENT_SCOPE)
endfunction()
