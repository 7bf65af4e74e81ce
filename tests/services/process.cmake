# Tests of the process service.
add_executable(qel_process_tests process_test.cpp)
target_link_libraries(qel_process_tests PRIVATE qel_app GTest::gtest_main)
gtest_discover_tests(qel_process_tests PROPERTIES LABELS native DISCOVERY_TIMEOUT 60)

# The page's process and updater members in the real shell, under the X display.
add_executable(qel_process_updater_shell_tests process_and_updater_in_shell_test.cpp)
target_link_libraries(qel_process_updater_shell_tests PRIVATE qel_app qel_web_view_driver GTest::gtest
                      PkgConfig::BROTLI)
add_test(NAME process_updater_in_shell COMMAND qel_process_updater_shell_tests)
set_tests_properties(process_updater_in_shell PROPERTIES LABELS shell TIMEOUT 300 RESOURCE_LOCK x_display
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
