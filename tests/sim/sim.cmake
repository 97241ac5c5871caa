# velkor_sim: the simulator framework (stations, modes, fake port) and the MX1 text station.
# An OBJECT library, so every station's registration is linked in; the other families add
# their station file with target_sources(velkor_sim PRIVATE ...).
add_library(velkor_sim OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/SimStation.cpp ${CMAKE_CURRENT_LIST_DIR}/SimStation.h
  ${CMAKE_CURRENT_LIST_DIR}/FakePort.cpp ${CMAKE_CURRENT_LIST_DIR}/FakePort.h
  ${CMAKE_CURRENT_LIST_DIR}/mx1text_sim.cpp ${CMAKE_CURRENT_LIST_DIR}/mx1text_sim.h)
target_include_directories(velkor_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_sim PUBLIC velkor_serial velkor_platform Qt6::Core)

# The station on a pseudo-terminal, for end-to-end tests and for trying the program by hand.
add_executable(velkor_simstation ${CMAKE_CURRENT_LIST_DIR}/simstation_main.cpp)
target_link_libraries(velkor_simstation PRIVATE velkor_sim)
