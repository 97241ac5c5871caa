# Protocol code of the station families and the reply logic of their simulators.
foreach(family zimobin xpressnet p50x lenzdp)
  velkor_add_test(test_${family}_proto NOQT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${family}_proto.cpp
    LIBS velkor_station_proto velkor_sim_families
    LABELS station families)
endforeach()

# The families' exchanges against their simulated stations on the virtual clock.
foreach(family zimobin xpressnet p50x lenzdp)
  velkor_add_test(test_station_${family}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${family}.cpp ${CMAKE_CURRENT_LIST_DIR}/FamilyFixture.h
    LIBS velkor_station velkor_sim
    LABELS station families)
endforeach()

# Every family end to end over a pseudo-terminal against the simulator program.
velkor_add_test(test_station_families_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_families_e2e.cpp
  LIBS velkor_station LABELS station families)
add_dependencies(test_station_families_e2e velkor_simstation)
target_compile_definitions(test_station_families_e2e PRIVATE VELKOR_SIMSTATION="$<TARGET_FILE:velkor_simstation>")

# The options dialog's communication test with each family's simulated station.
velkor_add_test(test_station_families_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_families_options.cpp
  LIBS velkor_options velkor_sim LABELS station families)
