# Reads one list variable out of extend/sources.gypi, the file binding.gyp
# includes, so that CMake builds exactly the sources the module build does.
function(read_gypi_list out_var gypi_file list_name)
  file(READ "${gypi_file}" text)
  # Drop comment lines so a quoted path in a comment is never picked up.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCH "'${list_name}'[ \t\r\n]*:[ \t\r\n]*\\[([^]]*)\\]" _ "${text}")
  if(NOT CMAKE_MATCH_0)
    message(FATAL_ERROR "${gypi_file} has no list '${list_name}'")
  endif()
  string(REGEX MATCHALL "'[^']+'" quoted "${CMAKE_MATCH_1}")
  set(result "")
  foreach(item IN LISTS quoted)
    string(REPLACE "'" "" item "${item}")
    list(APPEND result "${CMAKE_SOURCE_DIR}/${item}")
  endforeach()
  set(${out_var} "${result}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${gypi_file}")
endfunction()
