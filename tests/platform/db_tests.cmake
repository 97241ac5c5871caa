# Tests of velkor_db: the dao layer on SQLite and the Jet reader on real Access files.
set(VELKOR_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" CACHE PATH "Folder of the shared test files (mdb/...)")

velkor_add_test(test_dao
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dao_sql.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_dao_recordset.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_dao_datacontrol.cpp
  LIBS velkor_db)

velkor_add_test(test_jet SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_jet.cpp LIBS velkor_db)
target_compile_definitions(test_jet PRIVATE VELKOR_MDB_FIXTURES="${VELKOR_FIXTURES_DIR}/mdb")
