# velkor_app: the main window, start-up and settings; VELKORV3: the program itself.
add_library(velkor_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_win_nav.h ${CMAKE_CURRENT_LIST_DIR}/main_win_nav.cpp)
target_include_directories(velkor_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_app PUBLIC velkor_state velkor_platform Qt6::Widgets)
