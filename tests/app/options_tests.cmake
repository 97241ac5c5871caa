# The options dialog offscreen, with the simulated MX1 behind the communication test.
velkor_add_test(test_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_options.cpp
  LIBS velkor_options velkor_sim LABELS app)
