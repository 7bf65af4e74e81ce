# Tests of the file access service.
add_executable(qel_file_access_tests file_access_test.cpp)
target_link_libraries(qel_file_access_tests PRIVATE qel_app GTest::gtest_main)
gtest_discover_tests(qel_file_access_tests PROPERTIES LABELS native DISCOVERY_TIMEOUT 60)

# The page's file access through the real bridge, in a web view under the X
# display.
add_executable(qel_file_access_shell_tests file_access_shell_test.cpp)
target_include_directories(qel_file_access_shell_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/shell)
target_link_libraries(qel_file_access_shell_tests PRIVATE qel_app qel_web_view_driver GTest::gtest PkgConfig::BROTLI)
add_test(NAME file_access_shell COMMAND qel_file_access_shell_tests)
# GTK and WebKit keep process-lifetime allocations that are not leaks of ours.
set_tests_properties(file_access_shell PROPERTIES LABELS shell TIMEOUT 300 RESOURCE_LOCK x_display
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Every command that reaches files, when the desktop names the home folder (or
# "/") as the Documents folder: its own process, with a home of its own.
add_executable(qel_documents_scope_tests documents_scope_test.cpp)
target_include_directories(qel_documents_scope_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/shell ${PROJECT_SOURCE_DIR})
target_link_libraries(qel_documents_scope_tests PRIVATE qel_app qel_web_view_driver GTest::gtest)
add_test(NAME documents_scope COMMAND qel_documents_scope_tests)
set_tests_properties(documents_scope PROPERTIES LABELS native)
