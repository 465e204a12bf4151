# cmake -D PROGRAM=<test program> -D CONFIG=<settings> -D OUTPUT=<ctest file> -P QvTestSuites.cmake
# Writes one CTest entry per gtest suite of the program: <prefix>.<Suite> runs the program with
# --gtest_filter=<Suite>.* (a suite spread over several files has an entry per file). The settings
# (from QvTests.cmake) give the entries' labels, environment and working folder, and what the files
# a suite's tests are defined in add to them.
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

# The listing runs with the tests' own environment.
foreach(e ${QV_ENVIRONMENT})
  if(e MATCHES "^([^=]+)=(.*)$")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(listing ${OUTPUT}.json)
file(REMOVE ${listing})
execute_process(COMMAND ${PROGRAM} --gtest_list_tests --gtest_output=json:${listing}
  WORKING_DIRECTORY ${QV_WORKING_DIRECTORY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${listing})
  message(FATAL_ERROR "${PROGRAM} could not list its tests (${rc}):\n${out}")
endif()
file(READ ${listing} json)

# Appends the CTest entry `name` (running the program with `filter`, behind the file's launcher if
# it has one) to the text, with the settings of `file`.
macro(_qv_add_entry)
  if(name IN_LIST names)
    message(FATAL_ERROR "${PROGRAM}: two suites make the test name ${name}")
  endif()
  list(APPEND names "${name}")

  set(labels ${QV_LABELS})
  set(environment ${QV_ENVIRONMENT})
  set(properties)
  set(launcher)
  if(file IN_LIST QV_FILES)
    list(APPEND labels ${QV_FILE_LABELS_${file}})
    list(APPEND environment ${QV_FILE_ENVIRONMENT_${file}})
    list(APPEND properties ${QV_FILE_PROPERTIES_${file}})
    set(launcher ${QV_FILE_LAUNCHER_${file}})
  endif()
  list(REMOVE_DUPLICATES labels)
  list(FILTER labels EXCLUDE REGEX "^$")
  list(FILTER environment EXCLUDE REGEX "^$")

  set(command)
  foreach(word ${launcher} ${PROGRAM})
    string(APPEND command "[==[${word}]==] ")
  endforeach()
  string(APPEND text
    "add_test([==[${name}]==] ${command}[==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==]"
    " ENVIRONMENT [==[${environment}]==] WORKING_DIRECTORY [==[${QV_WORKING_DIRECTORY}]==]")
  set(key)
  foreach(p ${properties})
    if(NOT key)
      set(key ${p})
    else()
      string(APPEND text " ${key} [==[${p}]==]")
      set(key)
    endif()
  endforeach()
  string(APPEND text ")\n")
endmacro()

set(text "# Written by cmake/QvTestSuites.cmake from the suites of ${PROGRAM}.\n")
set(names)
string(JSON suiteCount LENGTH "${json}" testsuites)
if(suiteCount EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suites")
endif()
math(EXPR last "${suiteCount} - 1")
foreach(i RANGE ${last})
  string(JSON suite GET "${json}" testsuites ${i})
  string(JSON suiteName GET "${suite}" name)
  if(suiteName MATCHES "^DISABLED_")
    continue()
  endif()

  # The suite's tests by the file they are defined in.
  set(files)
  string(JSON testCount LENGTH "${suite}" testsuite)
  math(EXPR lastTest "${testCount} - 1")
  foreach(j RANGE ${lastTest})
    string(JSON testName GET "${suite}" testsuite ${j} name)
    string(JSON file GET "${suite}" testsuite ${j} file)
    get_filename_component(file "${file}" NAME_WE)
    if(NOT file IN_LIST files)
      list(APPEND files ${file})
      set(tests_${file})
    endif()
    if(NOT testName MATCHES "^DISABLED_")
      list(APPEND tests_${file} "${suiteName}.${testName}")
    endif()
  endforeach()

  # A suite whose tests are spread over several files (a shared fixture) gets an entry per file,
  # <prefix>.<File>.<Suite> running the file's tests by name: the file's labels then cover its own
  # tests only, and each file's tests still run apart from the others'.
  # A file whose tests each run on their own (EACH_TEST) gives an entry per test instead,
  # <prefix>.<Suite>.<Test>.
  list(LENGTH files fileCount)
  foreach(file ${files})
    set(entries)
    if(file IN_LIST QV_FILES AND QV_FILE_EACH_TEST_${file})
      foreach(test ${tests_${file}})
        string(REGEX REPLACE "^[^.]*[.]" "" testName "${test}")
        list(APPEND entries "${QV_PREFIX}.${suiteName}.${testName}|${test}")
      endforeach()
    elseif(fileCount EQUAL 1)
      list(APPEND entries "${QV_PREFIX}.${suiteName}|${suiteName}.*")
    elseif(tests_${file})
      string(REPLACE ";" ":" filter "${tests_${file}}")
      list(APPEND entries "${QV_PREFIX}.${file}.${suiteName}|${filter}")
    endif()
    foreach(entry ${entries})
      string(REGEX REPLACE "[|].*$" "" name "${entry}")
      string(REGEX REPLACE "^[^|]*[|]" "" filter "${entry}")
      _qv_add_entry()
    endforeach()
  endforeach()
endforeach()

file(WRITE ${OUTPUT} "${text}")
