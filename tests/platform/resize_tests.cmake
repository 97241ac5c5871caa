velkor_add_test(test_resize SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resize.cpp LIBS velkor_resize GUI)
