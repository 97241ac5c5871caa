velkor_add_test(test_tooltip SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tooltip.cpp LIBS velkor_appui)
velkor_add_test(test_splash_help SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_splash_help.cpp LIBS velkor_appui)
# Checks the program folder that the build lays out (bitmaps, Default.dec, help, read-me).
velkor_add_test(test_progfolder SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_progfolder.cpp LIBS velkor_appui)
string(REPLACE ";" "," _velkor_bitmap_names "${VELKOR_BITMAPS}")
target_compile_definitions(test_progfolder PRIVATE VELKOR_BITMAP_NAMES="${_velkor_bitmap_names}")
if(TARGET velkor_resources)
  add_dependencies(test_progfolder velkor_resources)
endif()
