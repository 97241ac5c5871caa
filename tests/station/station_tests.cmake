# The station link, framing, the MX1 text protocol and the progress dialog, against the
# simulated base unit on the virtual clock; one end-to-end test over a pseudo-terminal.
velkor_add_test(test_station_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_framing.cpp
  LIBS velkor_station velkor_sim LABELS station)
velkor_add_test(test_station_link SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_link.cpp
  LIBS velkor_station velkor_sim LABELS station)
velkor_add_test(test_station_mx1text SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mx1text.cpp
  LIBS velkor_station velkor_sim LABELS station)
velkor_add_test(test_station_dlg_comm SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dlg_comm.cpp
  LIBS velkor_station LABELS station)
velkor_add_test(test_station_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_e2e.cpp
  LIBS velkor_station LABELS station)
add_dependencies(test_station_e2e velkor_simstation)
target_compile_definitions(test_station_e2e PRIVATE VELKOR_SIMSTATION="$<TARGET_FILE:velkor_simstation>")
