# The texts of the Windows backends, built on every platform so that they are
# tested here; the program built on Linux does not link them.
add_library(qel_windows_texts STATIC ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/firewall_text.cpp)
target_link_libraries(qel_windows_texts PUBLIC qel_platform)
