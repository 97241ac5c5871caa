# velkor_vehicledb: the vehicle database's schema, the main window's data controls, opening and
# creating databases, converting Access files, previous-version rows.
add_library(velkor_vehicledb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VehicleDb.h
  ${CMAKE_CURRENT_LIST_DIR}/VehicleDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VehicleDb_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VehicleDb_import.cpp)
target_include_directories(velkor_vehicledb PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_vehicledb PUBLIC velkor_db velkor_state velkor_platform)
