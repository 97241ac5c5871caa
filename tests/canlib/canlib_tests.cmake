# Tests of libTARVOX_X.so and the simulated MX10 and CAN adapter they talk to (no Qt).

# Simulators (also as programs, to try the library or the program by hand).
set(_sim ${PROJECT_SOURCE_DIR}/tests/sim)
add_library(velkor_sim_mx10 STATIC ${_sim}/mx10/SimIo.cpp ${_sim}/mx10/Mx10Sim.cpp)
target_include_directories(velkor_sim_mx10 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_sim_mx10 PUBLIC Threads::Threads)
add_library(velkor_sim_canadapter STATIC ${_sim}/canadapter/AdapterSim.cpp)
target_link_libraries(velkor_sim_canadapter PUBLIC velkor_sim_mx10)
add_executable(velkor-sim-mx10 ${_sim}/mx10/main.cpp)
target_link_libraries(velkor-sim-mx10 PRIVATE velkor_sim_mx10)
add_executable(velkor-sim-canadapter ${_sim}/canadapter/main.cpp)
target_link_libraries(velkor-sim-canadapter PRIVATE velkor_sim_canadapter)

add_library(canlib_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/CanlibTestSupport.cpp)
target_link_libraries(canlib_test_support PUBLIC tarvox_static)

# Each test program gets a folder of its own: the library reads KVT.INI beside the program,
# and tests running side by side must not share that file.
function(canlib_test name)
  velkor_add_test(${name} NOQT ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_property(TEST ${name} APPEND PROPERTY LABELS canlib)
endfunction()

set(_t ${CMAKE_CURRENT_LIST_DIR})
canlib_test(canlib_protocol_test SOURCES ${_t}/test_protocol.cpp LIBS canlib_test_support)
canlib_test(canlib_parsers_test SOURCES ${_t}/test_parsers.cpp LIBS tarvox_static)
canlib_test(canlib_queues_test SOURCES ${_t}/test_queues.cpp LIBS tarvox_static)
canlib_test(canlib_ports_test SOURCES ${_t}/test_ports.cpp LIBS tarvox_static)
canlib_test(canlib_exports_test SOURCES ${_t}/test_exports.cpp LIBS canlib_test_support)
canlib_test(canlib_adapter_test SOURCES ${_t}/test_adapter.cpp LIBS canlib_test_support velkor_sim_canadapter)
canlib_test(canlib_mx10_serial_test SOURCES ${_t}/test_mx10_serial.cpp LIBS canlib_test_support velkor_sim_mx10)
# Fixed UDP ports 14520/14521: one at a time.
canlib_test(canlib_mx10_udp_test SOURCES ${_t}/test_mx10_udp.cpp LIBS canlib_test_support velkor_sim_mx10 SERIAL)
# A host program that loads the built library with dlopen, as the program does.
canlib_test(canlib_host_test SOURCES ${_t}/test_host.cpp LIBS velkor_sim_mx10 velkor_sim_canadapter ${CMAKE_DL_LIBS} SERIAL)
target_compile_definitions(canlib_host_test PRIVATE TARVOX_LIBRARY="$<TARGET_FILE:TARVOX_X>")
add_dependencies(canlib_host_test TARVOX_X)
