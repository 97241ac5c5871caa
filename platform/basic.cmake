# velkor_platform: settings files, Basic conversions, message boxes, event pump and clock,
# opening files and addresses with the desktop.
add_library(velkor_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ini.h ${CMAKE_CURRENT_LIST_DIR}/ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox.h ${CMAKE_CURRENT_LIST_DIR}/msgbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pump.h ${CMAKE_CURRENT_LIST_DIR}/pump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vb.h ${CMAKE_CURRENT_LIST_DIR}/vb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.h ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
target_include_directories(velkor_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_platform PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
