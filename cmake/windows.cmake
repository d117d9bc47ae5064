# The Windows tree (cmake/x86_64-w64-mingw32.cmake): what it has in place of the Linux
# libraries. The window is Win32's and the pictures Windows' own imaging codecs (WIC), so
# neither SDL, libpng nor giflib is needed; GoogleTest is built here from Debian's sources.
find_package(PkgConfig REQUIRED)

# Every executable carries a manifest and a version: UTF-8 is its code page (its arguments,
# file names and messages are UTF-8, as on Linux), a canvas pixel is a screen pixel however
# the display is scaled, and Windows shows what the file is.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/resources.rc.in ${CMAKE_BINARY_DIR}/som_resources.rc @ONLY)
set(som_resources ${CMAKE_BINARY_DIR}/som_resources.o)
execute_process(
  COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${CMAKE_CURRENT_LIST_DIR}/windows
          ${CMAKE_BINARY_DIR}/som_resources.rc -o ${som_resources}
  RESULT_VARIABLE resources_made)
if(NOT resources_made EQUAL 0)
  message(FATAL_ERROR "windres could not compile ${CMAKE_BINARY_DIR}/som_resources.rc")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/windows/resources.rc.in ${CMAKE_CURRENT_LIST_DIR}/windows/som.manifest)
add_link_options(${som_resources})
# A fixed preferred base, so that a run-time error's offsets read with addr2line at that
# base plus the offset (tests/fault_test.cpp).
add_link_options(-Wl,--image-base,0x140000000)

# GoogleTest from its sources (Debian's googletest package), for the unit tests that run
# under wine.
set(googletest_sources /usr/src/googletest)
if(EXISTS ${googletest_sources}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
  endif()
  set(GTest_FOUND TRUE)
else()
  message(STATUS "No GoogleTest sources in ${googletest_sources}: the tests are not built (tools/setup test)")
endif()
