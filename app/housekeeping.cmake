# velkor_housekeeping: the lookup-table dialogs, the decoder manufacturers and decoder types
# dialogs, the import of decoder description files, the update from the template and the import
# of a previous-version database.
add_library(velkor_housekeeping STATIC
  ${CMAKE_CURRENT_LIST_DIR}/NameRule.h ${CMAKE_CURRENT_LIST_DIR}/NameRule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgLookupGrid.h ${CMAKE_CURRENT_LIST_DIR}/dlgLookupGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridDialog.h ${CMAKE_CURRENT_LIST_DIR}/GridDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgLookup.h ${CMAKE_CURRENT_LIST_DIR}/dlgLookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgManufs.h ${CMAKE_CURRENT_LIST_DIR}/dlgManufs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgManufsSel.h ${CMAKE_CURRENT_LIST_DIR}/dlgManufsSel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgDecoders.h ${CMAKE_CURRENT_LIST_DIR}/dlgDecoders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecImport.h ${CMAKE_CURRENT_LIST_DIR}/DecImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DbUpdate.h ${CMAKE_CURRENT_LIST_DIR}/DbUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConvertDB.h ${CMAKE_CURRENT_LIST_DIR}/ConvertDB.cpp)
target_include_directories(velkor_housekeeping PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_housekeeping PUBLIC
  velkor_vehicledb velkor_station velkor_appui velkor_resize velkor_platform Qt6::Widgets)
