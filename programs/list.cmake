# SOM_PROGRAMS: the names in programs/list.h, the one list of the programs (lines
# "PROGRAM(name)"), for any CMake project that builds them.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/list.h program_lines REGEX "^ *PROGRAM\\([a-z0-9_]+\\)")
set(programs)
foreach(line IN LISTS program_lines)
  string(REGEX REPLACE "^ *PROGRAM\\(([a-z0-9_]+)\\).*$" "\\1" name "${line}")
  list(APPEND programs ${name})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/list.h)
set(SOM_PROGRAMS ${programs} CACHE INTERNAL "the programs, from programs/list.h")
