# Registers the tests of one test executable with CTest (cmake -P, after
# each link). Each test file is one CTest entry: its tests run together in
# one process (--zk_test_file=<file>) from the working folder of the file,
# RUN_DIR/<file>, so a test process starts once a file, not once a test (a
# start of a sanitizer build costs about a second). With EACH_TEST_ALONE,
# every test is its own entry instead, run alone with a filter from the same
# folder; then a test from a *_window_test.cpp file holds the window lock of
# its working folder: the window tests of one folder take turns (they share
# its files, the log among them), those of different folders run side by
# side, each process in an instance namespace of its own. A file listed in
# TEX256_FILES (or named d3d_*) is registered a second time with the suffix
# .tex256, on textures of at most 256 texels a side, from
# RUN_DIR/<file>.tex256. The window tests cost more, so CTest starts them
# first.
# Each file's process writes GoogleTest's JSON report to
# RESULTS_DIR/<file>[.tex256].json, which the test command counts.
# Inputs: EXECUTABLE, OUTPUT, RUN_DIR, RESULTS_DIR, FONTCONFIG, TEX256_FILES,
# LIST_TIMEOUT, EACH_TEST_ALONE.
cmake_minimum_required(VERSION 3.25)
set(listing "${OUTPUT}.json")
file(REMOVE "${listing}")
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${listing}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output
                RESULT_VARIABLE result TIMEOUT ${LIST_TIMEOUT})
if(NOT result EQUAL 0 OR NOT EXISTS "${listing}")
  message(FATAL_ERROR "listing the tests of ${EXECUTABLE} failed (${result}):\n${output}")
endif()
file(READ "${listing}" document)

# A file registers once plain ("-") and, when listed, once more on small
# textures (".tex256"): the name suffix and the properties that one adds.
function(suffix_and_properties registration suffix_var extra_var)
  if(registration STREQUAL "-")
    set(${suffix_var} "" PARENT_SCOPE)
    set(${extra_var} "" PARENT_SCOPE)
  else()
    set(${suffix_var} "${registration}" PARENT_SCOPE)
    set(${extra_var} " ENVIRONMENT_MODIFICATION [==[ZK_D3D_MAX_TEXTURE=set:256]==]" PARENT_SCOPE)
  endif()
endfunction()

set(lines "")
set(stems "")
string(JSON suite_count LENGTH "${document}" testsuites)
math(EXPR last_suite "${suite_count} - 1")
foreach(s RANGE ${last_suite})
  string(JSON suite GET "${document}" testsuites ${s})
  string(JSON suite_name GET "${suite}" name)
  string(JSON test_count LENGTH "${suite}" testsuite)
  math(EXPR last_test "${test_count} - 1")
  foreach(t RANGE ${last_test})
    string(JSON test GET "${suite}" testsuite ${t})
    string(JSON test_name GET "${test}" name)
    string(JSON file GET "${test}" file)
    get_filename_component(stem "${file}" NAME_WE)
    if(NOT DEFINED suffixes_of_${stem})
      set(suffixes_of_${stem} "-")
      if(stem MATCHES "^d3d_" OR stem IN_LIST TEX256_FILES)
        list(APPEND suffixes_of_${stem} ".tex256")
      endif()
    endif()
    # A suite lives in one file: files merged into one executable must not
    # share suite names, or their fixtures and tests would mix.
    string(MD5 suite_key "${suite_name}")
    if(DEFINED suite_of_${suite_key} AND NOT suite_of_${suite_key} STREQUAL stem)
      message(FATAL_ERROR "the test suite ${suite_name} is in both ${suite_of_${suite_key}}.cpp "
                          "and ${stem}.cpp: give each file its own suite names")
    endif()
    set(suite_of_${suite_key} "${stem}")
    set(full "${suite_name}.${test_name}")
    string(MD5 full_key "${full}")
    if(DEFINED seen_${full_key})
      message(FATAL_ERROR "two tests are named ${full} (${seen_${full_key}}.cpp and ${stem}.cpp)")
    endif()
    set(seen_${full_key} "${stem}")
    if(NOT EACH_TEST_ALONE)
      if(NOT DEFINED count_of_${stem})
        list(APPEND stems "${stem}")
        set(count_of_${stem} 0)
      endif()
      math(EXPR count_of_${stem} "${count_of_${stem}} + 1")
      continue()
    endif()
    set(props "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT 300 ENVIRONMENT [==[FONTCONFIG_FILE=${FONTCONFIG}]==]")
    if(full MATCHES "(^|\\.|/)DISABLED_")
      string(APPEND props " DISABLED TRUE")
    endif()
    foreach(registration ${suffixes_of_${stem}})
      suffix_and_properties(${registration} suffix extra)
      if(stem MATCHES "_window_test$")
        string(APPEND extra " RESOURCE_LOCK [==[zklib_window_${stem}${suffix}]==] COST 1000")
      endif()
      string(APPEND lines
        "add_test([=[${full}${suffix}]=] [==[${EXECUTABLE}]==] [==[--gtest_filter=${full}]==]"
        " --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([=[${full}${suffix}]=] PROPERTIES"
        " WORKING_DIRECTORY [==[${RUN_DIR}/${stem}${suffix}]==] ${props}${extra})\n")
    endforeach()
  endforeach()
endforeach()

# One entry a file: a file's tests share its folder (the log in it among its
# files), and one process running them in turn needs no lock for it. A
# window test takes some seconds, another a fraction of one: the cost that
# orders the starts counts a window test as twenty.
foreach(stem ${stems})
  set(cost ${count_of_${stem}})
  if(stem MATCHES "_window_test$")
    math(EXPR cost "${cost} * 20")
  endif()
  foreach(registration ${suffixes_of_${stem}})
    suffix_and_properties(${registration} suffix extra)
    string(APPEND lines
      "add_test([=[${stem}${suffix}]=] [==[${EXECUTABLE}]==] [==[--zk_test_file=${stem}]==]"
      " [==[--gtest_output=json:${RESULTS_DIR}/${stem}${suffix}.json]==])\n"
      "set_tests_properties([=[${stem}${suffix}]=] PROPERTIES"
      " WORKING_DIRECTORY [==[${RUN_DIR}/${stem}${suffix}]==] TIMEOUT 1200 COST ${cost}"
      " ENVIRONMENT [==[FONTCONFIG_FILE=${FONTCONFIG}]==]${extra})\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
