velkor_add_test(test_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp LIBS velkor_app)
velkor_add_test(test_mainwin_caption SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_caption.cpp LIBS velkor_app)
velkor_add_test(test_mainwin_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_startup.cpp ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_shutdown
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_shutdown.cpp ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_db.cpp ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_fixture.h
  LIBS velkor_app)
velkor_add_test(test_recordrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_recordrules.cpp LIBS velkor_recordrules NOQT)
velkor_add_test(test_queryfilter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_queryfilter.cpp
  LIBS velkor_recordrules velkor_vehicledb NOQT)
velkor_add_test(test_mainwin_modes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_modes.cpp ${CMAKE_CURRENT_LIST_DIR}/test_recordform_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_fields
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_fields.cpp ${CMAKE_CURRENT_LIST_DIR}/test_recordform_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_find
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_find.cpp ${CMAKE_CURRENT_LIST_DIR}/test_recordform_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_table.cpp ${CMAKE_CURRENT_LIST_DIR}/test_recordform_fixture.h
  LIBS velkor_app)
velkor_add_test(test_mainwin_copy
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwin_copy.cpp ${CMAKE_CURRENT_LIST_DIR}/test_recordform_fixture.h
  LIBS velkor_app)
