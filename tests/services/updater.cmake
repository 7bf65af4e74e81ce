# Tests of the updater service: a loopback HTTP server and keys made with
# Debian's minisign.
find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
add_executable(qel_updater_tests updater_test.cpp)
target_link_libraries(qel_updater_tests PRIVATE qel_app GTest::gtest_main)
gtest_discover_tests(qel_updater_tests PROPERTIES LABELS native TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# The process and updater global scripts under Node's test runner.
add_test(NAME updater_scripts COMMAND ${NODE_EXECUTABLE} --test tests/services/updater_scripts.test.mjs
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(updater_scripts PROPERTIES LABELS js)
