# Protocol code of the station families and the reply logic of their simulators.
foreach(family zimobin xpressnet p50x lenzdp)
  velkor_add_test(test_${family}_proto NOQT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${family}_proto.cpp
    LIBS velkor_station_proto velkor_sim_families
    LABELS station families)
endforeach()
