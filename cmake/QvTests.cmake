# Test programs: the test files of one folder link into one program, and CTest runs each gtest suite
# of it as its own entry (<prefix>.<Suite>, the program with --gtest_filter=<Suite>.*), so suites stay
# in processes of their own and a failure names its suite. A suite whose tests are spread over several
# files (a shared fixture) has an entry per file instead: <prefix>.<File>.<Suite>. The entries are
# written after each link by QvTestSuites.cmake from the program's own list of suites; a suite takes
# the labels, environment and properties given to the files its tests are defined in.

set(QV_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QvTestSuites.cmake)

# The sanitizers' settings for every test process. __tls_get_addr is not intercepted: for the
# thread-local blocks of a library loaded later (the GL driver's shader compiler), this runtime
# guesses the range from the 16 bytes before the block, and a block that happens to start 16 bytes
# past a page boundary has its allocator header taken for one, so the leak check at exit scans a
# wild range and crashes (seen once, at random). Those blocks are then not scanned; only the GL
# stack keeps pointers there, and its allocations are suppressed anyway.
set(QV_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")

# qv_test_program(NAME FOLDER folder SOURCES file... [EXTRA_SOURCES file...] [LIBS lib...]
#                 [LABELS label...] [ENVIRONMENT var=value...])
# SOURCES are test files of tests/<folder> (names relative to it); EXTRA_SOURCES are any other
# sources the tests need (absolute paths). Entries are named <folder with / as _>.<Suite> and
# labelled with the folder plus LABELS. A folder may have more than one program (a test file that
# must not share its process's start-up with the others gets one of its own).
function(qv_test_program name)
  cmake_parse_arguments(A "" "FOLDER" "SOURCES;EXTRA_SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/${A_FOLDER})
  list(TRANSFORM A_SOURCES PREPEND ${dir}/)
  add_executable(${name} ${A_SOURCES} ${A_EXTRA_SOURCES})
  target_link_libraries(${name} PRIVATE qv_test_common ${A_LIBS})
  # The type registration for tests: the whole engine's owners where the program links them, the
  # reflection layer's alone where it links that.
  set(pch_host qv_test_common)
  if(script_api IN_LIST A_LIBS OR platform IN_LIST A_LIBS OR demo_builder_lib IN_LIST A_LIBS
     OR qvtool_commands IN_LIST A_LIBS)
    target_link_libraries(${name} PRIVATE qv_test_types_engine)
    set(pch_host qv_test_types_engine)
  elseif(meta IN_LIST A_LIBS OR script IN_LIST A_LIBS)
    target_link_libraries(${name} PRIVATE qv_test_types_meta)
  endif()
  # Batches of test files share one parse of the gtest and fixture headers (tests/CMakeLists.txt
  # lists the files that must stand alone).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_batch_sources ${name} 6 tests/${A_FOLDER})")
  # GoogleTest's header is about 70,000 lines: one precompiled copy serves many programs. gcc takes
  # it only where the command line's macros match, and the programs that link platform get the
  # window library's _REENTRANT, so they share the copy made for the engine's type registration.
  target_precompile_headers(${name} REUSE_FROM ${pch_host})
  # A batch includes its files, so gcc takes a fixture in a file's anonymous namespace for one in a
  # header; each file still has its own namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # CTest starts a program once per suite: without position independence the loader has no
  # relocations to apply to its large sanitised image at every start.
  target_link_options(${name} PRIVATE $<$<PLATFORM_ID:Linux>:-no-pie>)
  set_property(GLOBAL APPEND PROPERTY QV_TEST_FILES_${A_FOLDER} ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QV_TEST_FOLDERS ${A_FOLDER})

  string(REPLACE "/" "_" prefix ${A_FOLDER})
  set_target_properties(${name} PROPERTIES
    QV_TEST_FOLDER ${A_FOLDER}
    QV_TEST_PREFIX ${prefix}
    QV_TEST_LABELS "${A_FOLDER};${A_LABELS}"
    QV_TEST_ENVIRONMENT "${QV_SANITIZER_ENVIRONMENT};${A_ENVIRONMENT}"
    QV_TEST_FILES "")

  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${base}_suites.cmake
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D CONFIG=${base}_suites_config.cmake
            -D OUTPUT=${base}_suites.cmake -P ${QV_TEST_SUITES_SCRIPT}
    DEPENDS ${name} ${base}_suites_config.cmake ${QV_TEST_SUITES_SCRIPT}
    COMMENT "Listing the test suites of ${name}"
    VERBATIM)
  add_custom_target(${name}_suites ALL DEPENDS ${base}_suites.cmake)
  # Until the program is built, CTest shows one failing entry in place of its suites.
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_suites.cmake\")\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
  # Properties given to files later in the directory are written once it is read.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _qv_write_suite_config ${name} ${base}_suites_config.cmake)")
endfunction()

# qv_test_file_properties(PROGRAM FILES name... [EACH_TEST] [LABELS label...] [ENVIRONMENT var=value...]
#                         [PROPERTIES prop value...] [LAUNCHER command arg...])
# For the suites whose tests are defined in the named files (names without .cpp): labels and
# environment are added to the program's, other CTest properties set as given. EACH_TEST gives every
# test of those files a CTest entry of its own, <prefix>.<Suite>.<Test>, so that the long tests of a
# suite (child processes of whole game runs) run side by side. A launcher runs the program (its
# command line follows the launcher's own), e.g. xvfb-run for a test that needs an X server.
function(qv_test_file_properties program)
  cmake_parse_arguments(A "EACH_TEST" "" "FILES;LABELS;ENVIRONMENT;PROPERTIES;LAUNCHER" ${ARGN})
  foreach(f ${A_FILES})
    get_target_property(folder ${program} QV_TEST_FOLDER)
    get_target_property(sources ${program} SOURCES)
    if(NOT ${PROJECT_SOURCE_DIR}/tests/${folder}/${f}.cpp IN_LIST sources)
      message(FATAL_ERROR "qv_test_file_properties: ${program} has no test file ${f}.cpp")
    endif()
    set_property(TARGET ${program} APPEND PROPERTY QV_TEST_FILES ${f})
    set_property(TARGET ${program} APPEND PROPERTY QV_TEST_FILE_LABELS_${f} ${A_LABELS})
    set_property(TARGET ${program} APPEND PROPERTY QV_TEST_FILE_ENVIRONMENT_${f} ${A_ENVIRONMENT})
    set_property(TARGET ${program} APPEND PROPERTY QV_TEST_FILE_PROPERTIES_${f} ${A_PROPERTIES})
    set_property(TARGET ${program} APPEND PROPERTY QV_TEST_FILE_LAUNCHER_${f} ${A_LAUNCHER})
    if(A_EACH_TEST)
      set_property(TARGET ${program} PROPERTY QV_TEST_FILE_EACH_TEST_${f} ON)
    endif()
  endforeach()
endfunction()

# qv_fuzz_replay(PROGRAM TEST name ENTRY fuzz/source.cpp)
# A fuzzer's entry point (LLVMFuzzerTestOneInput), called by the test file TEST over its seeds. A
# program may replay several fuzzers, so the entry's source and its test file name it after the test.
function(qv_fuzz_replay program)
  cmake_parse_arguments(A "" "TEST;ENTRY" "" ${ARGN})
  get_target_property(folder ${program} QV_TEST_FOLDER)
  set(test ${PROJECT_SOURCE_DIR}/tests/${folder}/${A_TEST}.cpp)
  set(entry ${PROJECT_SOURCE_DIR}/${A_ENTRY})
  get_target_property(sources ${program} SOURCES)
  if(NOT test IN_LIST sources)
    message(FATAL_ERROR "qv_fuzz_replay: ${program} has no test file ${A_TEST}.cpp")
  endif()
  set_property(SOURCE ${test} ${entry} APPEND PROPERTY COMPILE_DEFINITIONS
    LLVMFuzzerTestOneInput=QvFuzzEntry_${A_TEST})
  target_sources(${program} PRIVATE ${entry})
endfunction()

# qv_compile_checks(NAME SOURCE file LIBS lib... LABEL label TEST prefix PASS regex GOOD definition
#                   CASES tag|definition...)
# A source that must compile only as it should: built with GOOD it is part of "all"; built with a
# case's definition it is a target outside "all" (compile_fail_NAME_tag), which the test
# prefix_tag_DoesNotCompile builds, passing only when the build stops with the expected message.
function(qv_compile_checks name)
  cmake_parse_arguments(A "" "SOURCE;TEST;PASS;GOOD;LABEL" "LIBS;CASES" ${ARGN})
  add_library(compile_check_${name} OBJECT ${A_SOURCE})
  target_compile_definitions(compile_check_${name} PRIVATE "${A_GOOD}")
  target_link_libraries(compile_check_${name} PRIVATE ${A_LIBS})
  foreach(case ${A_CASES})
    string(FIND "${case}" "|" at)
    string(SUBSTRING "${case}" 0 ${at} tag)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${case}" ${at} -1 definition)
    add_library(compile_fail_${name}_${tag} OBJECT EXCLUDE_FROM_ALL ${A_SOURCE})
    target_compile_definitions(compile_fail_${name}_${tag} PRIVATE "${definition}")
    target_link_libraries(compile_fail_${name}_${tag} PRIVATE ${A_LIBS})
    add_test(NAME ${A_TEST}_${tag}_DoesNotCompile
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target compile_fail_${name}_${tag})
    set_tests_properties(${A_TEST}_${tag}_DoesNotCompile PROPERTIES LABELS ${A_LABEL}
      PASS_REGULAR_EXPRESSION "${A_PASS}" RESOURCE_LOCK qv_build_tree)
  endforeach()
endfunction()

# Every *Test.cpp of a folder that has programs must be in one of them: a file left out would
# silently stop running.
function(qv_check_test_files)
  get_property(folders GLOBAL PROPERTY QV_TEST_FOLDERS)
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    get_property(listed GLOBAL PROPERTY QV_TEST_FILES_${folder})
    file(GLOB present CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*Test.cpp)
    foreach(f ${present})
      if(NOT f IN_LIST listed)
        message(FATAL_ERROR "${f} is in no test program: add it to the folder's list in tests/CMakeLists.txt")
      endif()
    endforeach()
  endforeach()
endfunction()

function(_qv_write_suite_config program path)
  get_property(files TARGET ${program} PROPERTY QV_TEST_FILES)
  list(REMOVE_DUPLICATES files)
  set(text "# Written by cmake/QvTests.cmake for ${program}.\n")
  foreach(p PREFIX LABELS ENVIRONMENT)
    get_property(v TARGET ${program} PROPERTY QV_TEST_${p})
    list(FILTER v EXCLUDE REGEX "^$")
    string(APPEND text "set(QV_${p} [==[${v}]==])\n")
  endforeach()
  string(APPEND text "set(QV_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n")
  string(APPEND text "set(QV_FILES [==[${files}]==])\n")
  foreach(f ${files})
    foreach(p LABELS ENVIRONMENT PROPERTIES LAUNCHER EACH_TEST)
      get_property(v TARGET ${program} PROPERTY QV_TEST_FILE_${p}_${f})
      string(APPEND text "set(QV_FILE_${p}_${f} [==[${v}]==])\n")
    endforeach()
  endforeach()
  # Written only when changed, so the suites are listed again only when their settings change.
  file(GENERATE OUTPUT ${path} CONTENT "${text}")
endfunction()
