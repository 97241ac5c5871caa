velkor_add_test(test_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ini.cpp LIBS velkor_platform NOQT)
velkor_add_test(test_msgbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_msgbox.cpp LIBS velkor_platform)
velkor_add_test(test_pump SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pump.cpp LIBS velkor_platform)
velkor_add_test(test_pump_noapp SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pump.cpp LIBS velkor_platform NOQT)
