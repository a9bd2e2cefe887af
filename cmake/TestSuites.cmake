# Run by ctest before testing (TEST_INCLUDE_FILES): registers the suites of a GoogleTest
# program as tests, TEST_GROUP suites at a time, each run as `program --gtest_filter=A.*:B.*`
# and named after its suites joined by '+' (`ctest -R Suite` still finds a suite). A process per
# few suites instead of per test case: a sanitized program takes 0.3-0.5 CPU-seconds to start
# and to check for leaks at its end, which across two thousand cases cost more than the tests.
#
# Set by the caller: TEST_PROGRAM, TEST_LIST_FILE (the generated ctest file, refreshed when
# the program is newer), TEST_LABEL, TEST_ENVIRONMENT, TEST_TIMEOUT, TEST_GROUP.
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
  set(group)
  set(group_cases 0)
  macro(close_group)
    if(group)
      # Skipped only when every case of the group was: a failure or a pass beside a skip is not.
      if(group_cases EQUAL 1)
        set(skipped "\\[  SKIPPED \\] 1 test, listed below")
      else()
        set(skipped "\\[  SKIPPED \\] ${group_cases} tests, listed below")
      endif()
      list(JOIN group "+" name)
      list(JOIN group ".*:" filter)
      string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${filter}.*]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]"
        " SKIP_REGULAR_EXPRESSION [==[${skipped}]==] LABELS [==[${TEST_LABEL}]==] TIMEOUT ${TEST_TIMEOUT}"
        " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
      set(group)
      set(group_cases 0)
    endif()
  endmacro()
  macro(close_suite)
    if(NOT suite STREQUAL "")
      if(suite IN_LIST suites)
        message(FATAL_ERROR "${TEST_PROGRAM}: the suite ${suite} is listed twice")
      endif()
      list(APPEND suites "${suite}")
      list(APPEND group "${suite}")
      math(EXPR group_cases "${group_cases} + ${cases}")
      list(LENGTH group grouped)
      if(grouped GREATER_EQUAL TEST_GROUP)
        close_group()
      endif()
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
  close_group()
  if(NOT suites)
    message(FATAL_ERROR "${TEST_PROGRAM} lists no tests:\n${listing}")
  endif()
  file(WRITE "${TEST_LIST_FILE}" "${script}")
endif()
include("${TEST_LIST_FILE}")
