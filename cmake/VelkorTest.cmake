# Every test runs under the German locale, as the program's users run it (LANG and LC_ALL
# de_DE.UTF-8), and once more under C.UTF-8 as <name>.C: number texts, files and frames must not
# change with the locale. A test that only waits on a station's timing, or checks the build,
# runs once (velkor_one_locale).
set(VELKOR_USER_LOCALE de_DE.UTF-8)
set(VELKOR_OTHER_LOCALE C.UTF-8)

# velkor_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [SERIAL] [LABELS <l...>])
#   GUI:    main() creates a QApplication (offscreen) before the tests run.
#   CORE:   main() creates a QCoreApplication only; the test links no Qt Widgets.
#   NOQT:   main() without Qt; it takes the locale from the environment, as Qt does.
#   SERIAL: the test must not run beside other SERIAL tests (fixed ports, shared files).
function(velkor_add_test name)
  cmake_parse_arguments(T "GUI;SERIAL;NOQT;CORE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NOQT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkor_test_support_plain GTest::gmock)
  elseif(T_CORE)
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkor_test_support_core)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkor_test_support GTest::gtest GTest::gmock)
  endif()
  velkor_test_in_both_locales(${name} ${name})
  set(env "QT_QPA_PLATFORM=offscreen"
          "VELKOR_PROG_DIR=${VELKOR_PROG_DIR}"
          "VELKOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_SERIAL)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK fixed_ports)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# velkor_test_in_both_locales(<name> <command> [args...]): add_test with the twin under C.UTF-8.
# The twin is made when the folder's CMakeLists.txt has been read, so it takes the properties
# set on <name> after this call (environment, labels, time-out, cost, locks).
function(velkor_test_in_both_locales name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY VELKOR_LOCALE_TWINS ${name})
  set_property(DIRECTORY PROPERTY VELKOR_TWIN_COMMAND_${name} ${ARGN})
  _velkor_locales_at_folder_end()
endfunction()

# velkor_one_locale(<name>...): the test runs under the German locale only.
function(velkor_one_locale)
  set_property(DIRECTORY APPEND PROPERTY VELKOR_ONE_LOCALE ${ARGN})
  _velkor_locales_at_folder_end()
endfunction()

function(_velkor_locales_at_folder_end)
  get_property(deferred DIRECTORY PROPERTY VELKOR_LOCALES_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY VELKOR_LOCALES_DEFERRED ON)
    cmake_language(DEFER CALL _velkor_set_locales)
  endif()
endfunction()

function(_velkor_test_locale test locale)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
               "LANG=set:${locale}" "LC_ALL=set:${locale}" "LANGUAGE=unset:")
endfunction()

# Every test of the folder gets the user's locale; the twins are made here. A test that only
# waits for a station's timing (label "waits") takes a place of ctest's resource "waits", every
# other test one of "cpus": the test command gives each a number of places per processor, so the
# waiting ones run beside a full load of the others (without a resource file ctest counts only -j).
function(_velkor_set_locales)
  get_property(tests DIRECTORY PROPERTY TESTS)
  get_property(twins DIRECTORY PROPERTY VELKOR_LOCALE_TWINS)
  get_property(single DIRECTORY PROPERTY VELKOR_ONE_LOCALE)
  get_property(share_files DIRECTORY PROPERTY VELKOR_TWINS_SHARE_FILES)
  foreach(t IN LISTS tests)
    get_test_property(${t} LABELS labels)
    if("waits" IN_LIST labels)
      set_tests_properties(${t} PROPERTIES RESOURCE_GROUPS "waits:1")
    else()
      set_tests_properties(${t} PROPERTIES RESOURCE_GROUPS "cpus:1")
    endif()
    _velkor_test_locale(${t} ${VELKOR_USER_LOCALE})
    if(NOT t IN_LIST twins OR t IN_LIST single)
      continue()
    endif()
    get_property(command DIRECTORY PROPERTY VELKOR_TWIN_COMMAND_${t})
    add_test(NAME ${t}.C COMMAND ${command})
    foreach(p ENVIRONMENT LABELS TIMEOUT COST RESOURCE_LOCK RESOURCE_GROUPS RUN_SERIAL PROCESSORS WORKING_DIRECTORY)
      get_test_property(${t} ${p} value)
      if(NOT value STREQUAL "NOTFOUND")
        set_tests_properties(${t}.C PROPERTIES ${p} "${value}")
      endif()
    endforeach()
    _velkor_test_locale(${t}.C ${VELKOR_OTHER_LOCALE})
    # Where the twins' one program keeps a file beside itself (the CAN library's KVT.INI), both
    # would share it: one at a time. Every other pair runs side by side.
    if(share_files)
      set_property(TEST ${t} ${t}.C APPEND PROPERTY RESOURCE_LOCK velkor_twins_${t})
    endif()
  endforeach()
endfunction()
