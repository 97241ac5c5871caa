# Reply logic of the simulated Zimo binary, XpressNet, P50X and Lenz decoder-programmer
# stations: request bytes in, reply bytes out. The framework puts them on a port.
add_library(velkor_sim_families STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zimobin_station.cpp ${CMAKE_CURRENT_LIST_DIR}/zimobin_station.h
  ${CMAKE_CURRENT_LIST_DIR}/xpressnet_station.cpp ${CMAKE_CURRENT_LIST_DIR}/xpressnet_station.h
  ${CMAKE_CURRENT_LIST_DIR}/p50x_station.cpp ${CMAKE_CURRENT_LIST_DIR}/p50x_station.h
  ${CMAKE_CURRENT_LIST_DIR}/lenzdp_station.cpp ${CMAKE_CURRENT_LIST_DIR}/lenzdp_station.h)
target_include_directories(velkor_sim_families PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_sim_families PUBLIC velkor_station_proto Qt6::Core)
set_target_properties(velkor_sim_families PROPERTIES AUTOMOC OFF AUTOUIC OFF)

# The families registered with the framework (velkor_sim, velkor_simstation --station <name>):
# mx1bin, mxulf, li100, li100v3, liusb, ibx, tamsmc, lidp.
target_sources(velkor_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/family_adapter.h
  ${CMAKE_CURRENT_LIST_DIR}/zimobin_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/zimobin_sim.h
  ${CMAKE_CURRENT_LIST_DIR}/xpressnet_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/xpressnet_sim.h
  ${CMAKE_CURRENT_LIST_DIR}/p50x_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/p50x_sim.h
  ${CMAKE_CURRENT_LIST_DIR}/lenzdp_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/lenzdp_sim.h)
target_link_libraries(velkor_sim PUBLIC velkor_sim_families)
