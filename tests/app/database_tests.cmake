# Tests of the vehicle database: schema and template, InitDB and the database menu commands,
# Access conversion and previous-version rows.
set(VELKOR_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures" CACHE PATH "Folder of the shared test files (mdb/...)")
velkor_add_test(test_vehicledb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_progdir_fixture.h ${CMAKE_CURRENT_LIST_DIR}/test_vehicledb_fixture.h
          ${CMAKE_CURRENT_LIST_DIR}/test_vehicledb_schema.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_vehicledb_initdb.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_vehicledb_menu.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_vehicledb_import.cpp
  LIBS velkor_vehicledb)
target_compile_definitions(test_vehicledb PRIVATE VELKOR_MDB_FIXTURES="${VELKOR_FIXTURES_DIR}/mdb")
if(TARGET velkor_template)
  add_dependencies(test_vehicledb velkor_template)
endif()
