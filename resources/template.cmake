# The empty database template EMPTY.MDB (an SQLite file despite its name), built from the schema
# by a small tool into the program folder.
add_executable(velkor_make_template ${CMAKE_CURRENT_LIST_DIR}/make_template.cpp
                                    ${PROJECT_SOURCE_DIR}/app/VehicleDb_schema.cpp)
target_include_directories(velkor_make_template PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_make_template PRIVATE velkor_db)
# The tool runs during the build, also in sanitizer builds.
add_custom_command(
  OUTPUT ${VELKOR_PROG_DIR}/EMPTY.MDB
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:velkor_make_template> ${VELKOR_PROG_DIR}/EMPTY.MDB
  DEPENDS velkor_make_template
  COMMENT "Building the database template EMPTY.MDB"
  VERBATIM)
add_custom_target(velkor_template ALL DEPENDS ${VELKOR_PROG_DIR}/EMPTY.MDB)
