# velkor_db: dao (record sets and the Data control over SQLite) and jet (Access files read
# through libmdb, converted into new SQLite files).
add_library(velkor_db STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dao.h
  ${CMAKE_CURRENT_LIST_DIR}/dao_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/dao_rows.h
  ${CMAKE_CURRENT_LIST_DIR}/dao_datacontrol.h
  ${CMAKE_CURRENT_LIST_DIR}/dao_sql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dao_database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dao_recordset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dao_datacontrol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jet.h
  ${CMAKE_CURRENT_LIST_DIR}/jet.cpp)
target_include_directories(velkor_db PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_db PUBLIC Qt6::Core SQLite::SQLite3 velkor_platform PRIVATE PkgConfig::LIBMDB)
