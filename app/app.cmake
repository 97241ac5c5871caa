# velkor_recordrules: the record form's rules without widgets (filter, CV fields, picture place,
# field and record checks).
add_library(velkor_recordrules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QueryFilter.h ${CMAKE_CURRENT_LIST_DIR}/QueryFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordRules.h ${CMAKE_CURRENT_LIST_DIR}/RecordRules.cpp)
target_include_directories(velkor_recordrules PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_recordrules PUBLIC velkor_db velkor_state velkor_platform Qt6::Core)

# velkor_app: the main window, start-up and settings; VELKORV3: the program itself.
add_library(velkor_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_win.h ${CMAKE_CURRENT_LIST_DIR}/main_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_win_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/main_win_db.cpp ${CMAKE_CURRENT_LIST_DIR}/main_win_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_win_fields.cpp ${CMAKE_CURRENT_LIST_DIR}/main_win_pic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_win.ui
  ${CMAKE_CURRENT_LIST_DIR}/main_win_nav.h ${CMAKE_CURRENT_LIST_DIR}/main_win_nav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgTable.h ${CMAKE_CURRENT_LIST_DIR}/dlgTable.cpp ${CMAKE_CURRENT_LIST_DIR}/dlgTable.ui)
target_include_directories(velkor_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_app PUBLIC
  velkor_state velkor_platform velkor_resize velkor_vehicledb velkor_recordrules velkor_appui velkor_options
  velkor_housekeeping velkor_station Qt6::Widgets)
# main_win.h includes its generated ui_main_win.h: users of the library need that folder too.
target_include_directories(velkor_app PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/velkor_app_autogen/include)

add_executable(VELKORV3 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(VELKORV3 PRIVATE velkor_app)
set_target_properties(VELKORV3 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELKOR_PROG_DIR})
# Building the program lays out the whole program folder: resources, template, CAN library.
# Some of those targets are defined after this file, so the dependencies are added at the end.
function(velkor_program_folder_depends)
  foreach(t velkor_resources velkor_template TARVOX_X)
    if(TARGET ${t})
      add_dependencies(VELKORV3 ${t})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velkor_program_folder_depends)
