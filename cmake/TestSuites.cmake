# Run by ctest before testing (TEST_INCLUDE_FILES): registers one test per GoogleTest suite of
# a test program, run as `program --gtest_filter=Suite.*`. A process per suite instead of per
# test case: a sanitized program takes 0.2-0.4 CPU-seconds to start and to check for leaks at
# its end, which across two thousand cases cost more than the tests themselves.
#
# Set by the caller: TEST_PROGRAM, TEST_LIST_FILE (the generated ctest file, refreshed when
# the program is newer), TEST_LABEL, TEST_ENVIRONMENT, TEST_TIMEOUT.
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${TEST_PROGRAM}")
  add_test("${TEST_LABEL}_NOT_BUILT" "${TEST_LABEL}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${TEST_LIST_FILE}" OR NOT "${TEST_LIST_FILE}" IS_NEWER_THAN "${TEST_PROGRAM}"
   OR NOT "${TEST_LIST_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  get_filename_component(dir "${TEST_PROGRAM}" DIRECTORY)
  execute_process(COMMAND "${TEST_PROGRAM}" --gtest_list_tests --gtest_also_run_disabled_tests
                  WORKING_DIRECTORY "${dir}" TIMEOUT 30
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TEST_PROGRAM} could not list its tests (${status}):\n${listing}\n${errors}")
  endif()
  # A suite's line starts at the margin and ends in '.', perhaps followed by "  # TypeParam = ...";
  # its cases are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(script "")
  set(suite "")
  set(cases 0)
  macro(close_suite)
    if(NOT suite STREQUAL "")
      if(suite IN_LIST suites)
        message(FATAL_ERROR "${TEST_PROGRAM}: the suite ${suite} is listed twice")
      endif()
      list(APPEND suites "${suite}")
      # Skipped only when every case of the suite was: a failure or a pass beside a skip is not.
      if(cases EQUAL 1)
        set(skipped "\\[  SKIPPED \\] 1 test, listed below")
      else()
        set(skipped "\\[  SKIPPED \\] ${cases} tests, listed below")
      endif()
      string(APPEND script
        "add_test([==[${suite}]==] [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]"
        " SKIP_REGULAR_EXPRESSION [==[${skipped}]==] LABELS [==[${TEST_LABEL}]==] TIMEOUT ${TEST_TIMEOUT}"
        " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      close_suite()
      set(suite "${CMAKE_MATCH_1}")
      set(cases 0)
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      math(EXPR cases "${cases} + 1")
    endif()
  endforeach()
  close_suite()
  if(NOT suites)
    message(FATAL_ERROR "${TEST_PROGRAM} lists no tests:\n${listing}")
  endif()
  file(WRITE "${TEST_LIST_FILE}" "${script}")
endif()
include("${TEST_LIST_FILE}")
