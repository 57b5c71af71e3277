# Registers the tests of one test executable with CTest (cmake -P, after
# each link). Every test is its own CTest entry, run alone with a filter,
# from the working folder of the file that defines it: RUN_DIR/<file>.
# A test from a *_window_test.cpp file holds the window lock of its working
# folder: the window tests of one folder take turns (they share its files,
# the log among them), those of different folders run side by side, each
# process in an instance namespace of its own. A test from a file listed in
# TEX256_FILES (or named d3d_*) is registered a second time with the suffix
# .tex256, on textures of at most 256 texels a side, from
# RUN_DIR/<file>.tex256. The window tests cost more, so CTest starts them
# first.
# Inputs: EXECUTABLE, OUTPUT, RUN_DIR, FONTCONFIG, TEX256_FILES, LIST_TIMEOUT.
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

set(lines "")
set(suite_files "")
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
    set(props "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT 300 ENVIRONMENT [==[FONTCONFIG_FILE=${FONTCONFIG}]==]")
    if(full MATCHES "(^|\\.|/)DISABLED_")
      string(APPEND props " DISABLED TRUE")
    endif()
    set(suffixes "")
    list(APPEND suffixes "-")
    if(stem MATCHES "^d3d_" OR stem IN_LIST TEX256_FILES)
      list(APPEND suffixes ".tex256")
    endif()
    foreach(suffix ${suffixes})
      if(suffix STREQUAL "-")
        set(suffix "")
        set(extra "")
      else()
        set(extra " ENVIRONMENT_MODIFICATION [==[ZK_D3D_MAX_TEXTURE=set:256]==]")
      endif()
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
file(WRITE "${OUTPUT}" "${lines}")
