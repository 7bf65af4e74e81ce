# Tests of the link opener service and of the command authority as the
# shell enforces it.
add_executable(qel_link_opener_tests authority_scopes_test.cpp link_opener_test.cpp)
target_link_libraries(qel_link_opener_tests PRIVATE qel_app GTest::gtest_main)
gtest_discover_tests(qel_link_opener_tests PROPERTIES LABELS native DISCOVERY_TIMEOUT 60)

# The real desktop hand-over, in a private XDG environment: its own process,
# since GLib reads the XDG variables once.
add_executable(qel_link_opener_launch_tests link_opener_launch_test.cpp)
target_link_libraries(qel_link_opener_launch_tests PRIVATE qel_app qel_xdg_link_recorder GTest::gtest_main)
add_test(NAME link_opener_launch COMMAND qel_link_opener_launch_tests)
set_tests_properties(link_opener_launch PROPERTIES LABELS native)
