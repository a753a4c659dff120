# Run by CTest before it runs the tests of one test program: lists the
# program's cases and makes one CTest test of each test suite
# (`<suite>.*`), named "<folder>/<suite>" (suites of two folders may share
# a name).
#
# One process a suite, not one a case: a sanitized program's start and its
# leak check at exit cost about a third of a CPU second, as much as most of
# the cases themselves, and the cases of one suite share their fixture's
# set-up anyway. A failing suite's output names the failing cases.
#
# Inputs: TQV_TEST_EXE (the program), TQV_TEST_LABEL (its folder),
# TQV_TESTS_FILE (the CTest script written here, kept until the program is
# built again).
if(NOT EXISTS "${TQV_TEST_EXE}")
  add_test("${TQV_TEST_LABEL}.NOT_BUILT" "${TQV_TEST_EXE}")
  return()
endif()
if(NOT EXISTS "${TQV_TESTS_FILE}" OR "${TQV_TEST_EXE}" IS_NEWER_THAN "${TQV_TESTS_FILE}")
  execute_process(COMMAND "${TQV_TEST_EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${TQV_TEST_EXE}: ${listed}\n${listing}")
  endif()
  # A suite line ends with '.', before any "# TypeParam" comment; the case
  # lines under it are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(script "")
  foreach(suite IN LISTS suites)
    set(name "${TQV_TEST_LABEL}/${suite}")
    string(APPEND script "add_test([==[${name}]==] [==[${TQV_TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${TQV_TEST_LABEL}]==]"
                         " ENVIRONMENT TZ=Asia/Seoul)\n")
  endforeach()
  file(WRITE "${TQV_TESTS_FILE}" "${script}")
endif()
include("${TQV_TESTS_FILE}")
