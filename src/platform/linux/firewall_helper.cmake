# quelvane-firewall: the small program that changes the firewall rules as
# root. It runs under pkexec, so it is kept apart from GTK and WebKit and
# built from the few sources it needs.
add_executable(quelvane-firewall
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/firewall_helper_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/firewall_helper.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/firewall_tools.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/process_runner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/os_error_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/utf8_text.cpp)
target_include_directories(quelvane-firewall PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quelvane-firewall PRIVATE Threads::Threads)
# Beside the application, where the application looks for it.
set_target_properties(quelvane-firewall PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(quelvane quelvane-firewall)
install(TARGETS quelvane-firewall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
