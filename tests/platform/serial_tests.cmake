# The serial-port control: settings text, COMn -> device path, traffic over a pseudo-terminal.
velkor_add_test(test_serial SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_serial.cpp
  LIBS velkor_serial LABELS platform)
