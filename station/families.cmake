# The station families' protocol code: requests, answers, status texts. Pure, QtCore only, so
# the simulators and tests use it without the link; the station library links it.
add_library(velkor_station_proto STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zimobin_proto.cpp ${CMAKE_CURRENT_LIST_DIR}/zimobin_proto.h
  ${CMAKE_CURRENT_LIST_DIR}/xpressnet_proto.cpp ${CMAKE_CURRENT_LIST_DIR}/xpressnet_proto.h
  ${CMAKE_CURRENT_LIST_DIR}/p50x_proto.cpp ${CMAKE_CURRENT_LIST_DIR}/p50x_proto.h
  ${CMAKE_CURRENT_LIST_DIR}/lenzdp_proto.cpp ${CMAKE_CURRENT_LIST_DIR}/lenzdp_proto.h)
target_include_directories(velkor_station_proto PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_station_proto PUBLIC Qt6::Core)
set_target_properties(velkor_station_proto PROPERTIES AUTOMOC OFF AUTOUIC OFF)

# The families' exchanges (status test, CV read, CV write) in the station library.
target_sources(velkor_station PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zimobin.cpp ${CMAKE_CURRENT_LIST_DIR}/zimobin.h
  ${CMAKE_CURRENT_LIST_DIR}/xpressnet.cpp ${CMAKE_CURRENT_LIST_DIR}/xpressnet.h
  ${CMAKE_CURRENT_LIST_DIR}/p50x.cpp ${CMAKE_CURRENT_LIST_DIR}/p50x.h
  ${CMAKE_CURRENT_LIST_DIR}/lenzdp.cpp ${CMAKE_CURRENT_LIST_DIR}/lenzdp.h)
