# velkor_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [SERIAL] [LABELS <l...>])
#   GUI:    main() creates a QApplication (offscreen) before the tests run.
#   CORE:   main() creates a QCoreApplication only; the test links no Qt Widgets.
#   SERIAL: the test must not run beside other SERIAL tests (fixed ports, shared files).
function(velkor_add_test name)
  cmake_parse_arguments(T "GUI;SERIAL;NOQT;CORE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NOQT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  elseif(T_CORE)
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkor_test_support_core)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} velkor_test_support GTest::gtest GTest::gmock)
  endif()
  add_test(NAME ${name} COMMAND ${name})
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
