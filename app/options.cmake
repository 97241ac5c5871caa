# velkor_options: the options dialog and the port-list reader.
add_library(velkor_options STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dlgOptions.h ${CMAKE_CURRENT_LIST_DIR}/dlgOptions.cpp ${CMAKE_CURRENT_LIST_DIR}/dlgOptions.ui)
target_include_directories(velkor_options PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_options PUBLIC velkor_station velkor_resize Qt6::Widgets)
# The dialog's header includes its generated ui_dlgOptions.h: users of the library need that folder too.
target_include_directories(velkor_options PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/velkor_options_autogen/include)
