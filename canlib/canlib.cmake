# libTARVOX_X.so: the CAN interface library. Standard C++ and POSIX only; libftdi1 is loaded
# at run time (its header is used when present).
find_package(Threads REQUIRED)

set(_tarvox_sources
  ByteQueue.cpp
  ComPorts.cpp
  Exports.cpp
  FtdiTransport.cpp
  KeepAlive.cpp
  KvtIni.cpp
  Link.cpp
  Parsers.cpp
  Protocol.cpp
  SerialTransport.cpp
  UdpSockets.cpp
  UdpTransport.cpp
)
list(TRANSFORM _tarvox_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# Compiled once, linked twice: into the shared library and into a static one for the tests.
add_library(tarvox_objs OBJECT ${_tarvox_sources})
target_include_directories(tarvox_objs PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(tarvox_objs PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  POSITION_INDEPENDENT_CODE ON)

add_library(TARVOX_X SHARED $<TARGET_OBJECTS:tarvox_objs>)
set_target_properties(TARVOX_X PROPERTIES
  OUTPUT_NAME TARVOX_X
  LIBRARY_OUTPUT_DIRECTORY ${VELKOR_PROG_DIR})
target_link_libraries(TARVOX_X PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
# Only the nine functions leave the library.
target_link_options(TARVOX_X PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map)
set_property(TARGET TARVOX_X APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)

add_library(tarvox_static STATIC $<TARGET_OBJECTS:tarvox_objs>)
target_include_directories(tarvox_static PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarvox_static PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
