# The serial port list of `q7n4-flash --list-ports`, from sysfs: plain C++17, POSIX only.
# Included from the top-level CMakeLists.txt (and from src/cli's own CMakeLists.txt once
# the command-line programs are built there), so paths are taken from this file's folder
# and a second include adds nothing.
include_guard(GLOBAL)
add_library(q7n4_port_listing STATIC ${CMAKE_CURRENT_LIST_DIR}/port_listing.cpp)
target_include_directories(q7n4_port_listing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
