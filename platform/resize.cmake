# velkor_resize: window scale factors, ResizeWindow and saved window layouts.
add_library(velkor_resize STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resize.h ${CMAKE_CURRENT_LIST_DIR}/resize.cpp)
target_include_directories(velkor_resize PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_resize PUBLIC Qt6::Widgets velkor_state velkor_platform)
