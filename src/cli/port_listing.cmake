# The serial port list of `q7n4-flash --list-ports`: plain C++17 over sysfs on Linux,
# SetupAPI and the device namespace on Windows. The parsing of Windows' device ids is
# plain text and built on both, so that its tests run on both. Paths are taken from this
# file's folder and a second include adds nothing.
include_guard(GLOBAL)
set(PORT_LISTING_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  add_library(q7n4_port_listing STATIC ${PORT_LISTING_DIR}/port_listing.cpp
              ${PORT_LISTING_DIR}/port_listing_win32.cpp ${PORT_LISTING_DIR}/windows_port_device.cpp)
  target_compile_definitions(q7n4_port_listing PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
  target_link_libraries(q7n4_port_listing PUBLIC setupapi)
else()
  add_library(q7n4_port_listing STATIC ${PORT_LISTING_DIR}/port_listing.cpp
              ${PORT_LISTING_DIR}/port_listing_posix.cpp ${PORT_LISTING_DIR}/windows_port_device.cpp)
endif()
target_include_directories(q7n4_port_listing PUBLIC ${PORT_LISTING_DIR})
