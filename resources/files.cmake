# Program folder contents made at build time: the button bitmaps, Default.dec, the help pages and
# Readme.txt, all written into ${VELKOR_PROG_DIR}.

# Every picture the program loads as <base>_n.bmp / <base>_p.bmp from the bitmap folder.
set(VELKOR_BITMAPS
  search new delete table fahr schalt prog        # main window
  dcread dcprog dcprma                            # decoder window
  arrupg arrupr arrdng arrdnr manon manoff go stop  # cab
  lmpon lmpoff lmpred)                            # cab and switch panel lamps
set(VELKOR_BITMAPS ${VELKOR_BITMAPS} CACHE INTERNAL "Base names of the button bitmaps")

add_executable(velkor_make_resources
  ${CMAKE_CURRENT_LIST_DIR}/tools/make_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools/drawings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools/drawings.h)
target_link_libraries(velkor_make_resources PRIVATE Qt6::Gui)

# The tool runs during the build, also in sanitizer builds: leaks of the toolkit at exit must not
# fail the build.
set(_velkor_tool_env ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0)

set(_velkor_bmp_outputs "")
foreach(b ${VELKOR_BITMAPS})
  list(APPEND _velkor_bmp_outputs ${VELKOR_PROG_DIR}/${b}_n.bmp ${VELKOR_PROG_DIR}/${b}_p.bmp)
endforeach()
add_custom_command(OUTPUT ${_velkor_bmp_outputs}
  COMMAND ${_velkor_tool_env} $<TARGET_FILE:velkor_make_resources> bitmaps ${VELKOR_PROG_DIR} ${VELKOR_BITMAPS}
  DEPENDS velkor_make_resources
  COMMENT "Drawing the button bitmaps"
  VERBATIM)

# Default.dec: kept in UTF-8 here, shipped as a Windows text file (windows-1252, CR LF).
add_custom_command(OUTPUT ${VELKOR_PROG_DIR}/Default.dec
  COMMAND ${_velkor_tool_env} $<TARGET_FILE:velkor_make_resources> text1252
          ${CMAKE_CURRENT_LIST_DIR}/dec/Default.dec ${VELKOR_PROG_DIR}/Default.dec
  DEPENDS velkor_make_resources ${CMAKE_CURRENT_LIST_DIR}/dec/Default.dec
  COMMENT "Writing Default.dec"
  VERBATIM)

# Help pages (HELP/) and Readme.txt, copied as they are (UTF-8).
file(MAKE_DIRECTORY ${VELKOR_PROG_DIR}/HELP)
file(GLOB _velkor_help_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/help/*)
set(_velkor_copied "")
foreach(src ${_velkor_help_sources} ${CMAKE_CURRENT_LIST_DIR}/Readme.txt)
  get_filename_component(name ${src} NAME)
  if(src STREQUAL "${CMAKE_CURRENT_LIST_DIR}/Readme.txt")
    set(dst ${VELKOR_PROG_DIR}/Readme.txt)
  else()
    set(dst ${VELKOR_PROG_DIR}/HELP/${name})
  endif()
  add_custom_command(OUTPUT ${dst}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${dst}
    DEPENDS ${src}
    VERBATIM)
  list(APPEND _velkor_copied ${dst})
endforeach()

add_custom_target(velkor_resources ALL
  DEPENDS ${_velkor_bmp_outputs} ${VELKOR_PROG_DIR}/Default.dec ${_velkor_copied})
