# One static library per subsystem, made of every source under its folder.
# New files are picked up without touching any CMakeLists (CONFIGURE_DEPENDS),
# so work on different parts of a subsystem never collides in build files.
#
# A folder's top-level main.cpp is not part of its library (it is a program's
# entry), and sub-folders listed in EXCLUDE build targets of their own.
set(TOVANEL_WARNINGS -Wall -Wextra)

# ctest's limit for one test: it only ends a hang. The sanitizer builds run
# several times slower, and the tests scale their own waits to match
# (tests/support/Waits.h).
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  set(TOVANEL_TEST_TIMEOUT_SCALE 5)
elseif(TOVANEL_ASAN)
  set(TOVANEL_TEST_TIMEOUT_SCALE 3)
else()
  set(TOVANEL_TEST_TIMEOUT_SCALE 1)
endif()
math(EXPR TOVANEL_TEST_TIMEOUT "120 * ${TOVANEL_TEST_TIMEOUT_SCALE}")
math(EXPR TOVANEL_XVFB_TEST_TIMEOUT "180 * ${TOVANEL_TEST_TIMEOUT_SCALE}")

function(tovanel_library name)
  cmake_parse_arguments(ARG "" "" "LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/main\\.cpp$")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TOVANEL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# gtest_discover_tests hands its PROPERTIES to ctest one list element per
# argument, so a list value (two labels, several environment variables) spills
# into the following pairs and those properties are silently lost. The tests'
# properties are set instead by a file ctest reads after the discovered list,
# where every value stays one quoted argument.
# Every test gets a private runtime folder of the build's own (0700) as
# $XDG_RUNTIME_DIR, so that neither Qt ("runtime-<user>") nor the program
# (its local sockets) makes one below /tmp; a test may set its own.
set(TOVANEL_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${TOVANEL_TEST_RUNTIME_DIR})
file(CHMOD ${TOVANEL_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(tovanel_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABELS;ENVIRONMENT" ${ARGN})
  # Listing the tests starts the program: a sanitizer build on a busy machine
  # takes longer than CMake's 5 s for that, which failed the whole label.
  math(EXPR discovery_timeout "30 * ${TOVANEL_TEST_TIMEOUT_SCALE}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout}
                       TEST_LIST ${target}_TESTS)
  set(props "LABELS [==[${ARG_LABELS}]==]")
  set(environment "XDG_RUNTIME_DIR=${TOVANEL_TEST_RUNTIME_DIR}")
  if(ARG_ENVIRONMENT)
    string(APPEND environment ";${ARG_ENVIRONMENT}")
  endif()
  string(APPEND props " ENVIRONMENT [==[${environment}]==]")
  if(ARG_TIMEOUT)
    string(APPEND props " TIMEOUT ${ARG_TIMEOUT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==]")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# One test executable per subsystem: every *.cpp under tests/<subsystem>/.
# Tests run with Qt offscreen and SDL's dummy drivers unless a test sets its own.
#
# Tests of real windows go in tests/<subsystem>/xvfb/: they form a second
# program, <subsystem>_xvfb_tests, with the ctest label "xvfb", whose entry
# starts a private Xvfb (tests/support/xvfbmain) and runs the tests on it with
# Qt's xcb platform and SDL's x11 video driver.
function(tovanel_test_suite name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/xvfb/")
  file(GLOB_RECURSE xvfb_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/xvfb/*.cpp)
  if(srcs)
    add_executable(${name}_tests ${srcs})
    target_compile_options(${name}_tests PRIVATE ${TOVANEL_WARNINGS})
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE ${ARG_LINK} tovanel_testsupport GTest::gmock GTest::gtest_main)
    tovanel_discover_tests(${name}_tests
      LABELS ${name}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;TOVANEL_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
      TIMEOUT ${TOVANEL_TEST_TIMEOUT})
  endif()
  if(xvfb_srcs)
    add_executable(${name}_xvfb_tests ${xvfb_srcs} $<TARGET_OBJECTS:tovanel_xvfb_main>)
    target_compile_options(${name}_xvfb_tests PRIVATE ${TOVANEL_WARNINGS})
    target_include_directories(${name}_xvfb_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_xvfb_tests PRIVATE ${ARG_LINK} tovanel_testsupport GTest::gmock GTest::gtest)
    tovanel_discover_tests(${name}_xvfb_tests
      LABELS xvfb ${name}
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_ENABLE_HIGHDPI_SCALING=0;SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy;TOVANEL_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
      TIMEOUT ${TOVANEL_XVFB_TEST_TIMEOUT})
  endif()
endfunction()
