# velkor_serial: the serial-port control Comm1 over QSerialPort, COMn -> device path, port list.
add_library(velkor_serial STATIC ${CMAKE_CURRENT_LIST_DIR}/serial.cpp ${CMAKE_CURRENT_LIST_DIR}/serial.h)
target_include_directories(velkor_serial PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velkor_serial PUBLIC velkor_state velkor_platform Qt6::Core Qt6::SerialPort)
