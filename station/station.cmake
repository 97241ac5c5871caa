# velkor_station: the station link, the operations frame, framing, waits, the progress dialog,
# the CAN module and one file pair per station family (the others come in through families.cmake).
add_library(velkor_station STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Framing.cpp ${CMAKE_CURRENT_LIST_DIR}/Framing.h
  ${CMAKE_CURRENT_LIST_DIR}/Link.cpp ${CMAKE_CURRENT_LIST_DIR}/Link.h
  ${CMAKE_CURRENT_LIST_DIR}/StationOps.cpp ${CMAKE_CURRENT_LIST_DIR}/StationOps.h
  ${CMAKE_CURRENT_LIST_DIR}/Wait.cpp ${CMAKE_CURRENT_LIST_DIR}/Wait.h
  ${CMAKE_CURRENT_LIST_DIR}/dlg_comm.cpp ${CMAKE_CURRENT_LIST_DIR}/dlg_comm.h
  ${CMAKE_CURRENT_LIST_DIR}/modCAN.cpp ${CMAKE_CURRENT_LIST_DIR}/modCAN.h
  ${CMAKE_CURRENT_LIST_DIR}/mx1text.cpp ${CMAKE_CURRENT_LIST_DIR}/mx1text.h)
target_include_directories(velkor_station PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_station PUBLIC velkor_state velkor_platform velkor_serial Qt6::Widgets)
# The Zimo binary frame codec (Framing) and the families' protocol code (families.cmake).
target_link_libraries(velkor_station PUBLIC velkor_station_proto)
