# Tests of the table dialogs, the decoder manufacturers and types, the .dec import, the update
# from the template and the import of a previous-version database.
set(VELKOR_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" CACHE PATH "Folder of the shared test files (mdb/...)")
velkor_add_test(test_namerule SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_namerule.cpp LIBS velkor_housekeeping)
velkor_add_test(test_housekeeping
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_progdir_fixture.h ${CMAKE_CURRENT_LIST_DIR}/test_housekeeping_fixture.h
          ${CMAKE_CURRENT_LIST_DIR}/test_lookupdialogs.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_dcmanuf.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_dcdecoder.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_decimport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_dbupdate.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_convertdb.cpp
  LIBS velkor_housekeeping)
target_compile_definitions(test_housekeeping PRIVATE VELKOR_MDB_FIXTURES="${VELKOR_FIXTURES_DIR}/mdb")
