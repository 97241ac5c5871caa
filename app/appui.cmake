# velkor_appui: tool tips and image buttons, splash window, about box, help commands.
set(VELKOR_WEB_PAGE "https://www.example.com/velkor/" CACHE STRING "The maker's web page (help menu)")
add_library(velkor_appui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ToolTip.h ${CMAKE_CURRENT_LIST_DIR}/ToolTip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmSplash.h ${CMAKE_CURRENT_LIST_DIR}/frmSplash.cpp ${CMAKE_CURRENT_LIST_DIR}/frmSplash.ui
  ${CMAKE_CURRENT_LIST_DIR}/frmAbout.h ${CMAKE_CURRENT_LIST_DIR}/frmAbout.cpp ${CMAKE_CURRENT_LIST_DIR}/frmAbout.ui
  ${CMAKE_CURRENT_LIST_DIR}/Help.h ${CMAKE_CURRENT_LIST_DIR}/Help.cpp)
target_include_directories(velkor_appui PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(velkor_appui PRIVATE VELKOR_WEB_PAGE="${VELKOR_WEB_PAGE}")
target_link_libraries(velkor_appui PUBLIC velkor_state velkor_platform velkor_resize Qt6::Widgets)
# The forms' headers include their generated ui_*.h: users of the library need that folder too.
target_include_directories(velkor_appui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/velkor_appui_autogen/include)
