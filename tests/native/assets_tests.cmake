# Tests of the asset packer, the asset table (config/) and the request lookup
# (shell/). They pack a small fixture front end of their own, so they never
# depend on the real one, and compile the sources under test directly into the
# test program.

find_package(GTest REQUIRED)
include(GoogleTest)

set(qel_fixture_dist ${CMAKE_CURRENT_LIST_DIR}/fixtures/dist)
file(GLOB_RECURSE qel_fixture_dist_files CONFIGURE_DEPENDS ${qel_fixture_dist}/*)
qel_asset_table_source(qel_fixture_asset_table_cpp fixture ${qel_fixture_dist}
                       DEPENDS ${qel_fixture_dist_files})

add_executable(qel_assets_tests
  ${CMAKE_CURRENT_LIST_DIR}/config/asset_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/asset_request_test.cpp
  ${PROJECT_SOURCE_DIR}/config/asset_table.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/asset_request.cpp
  ${PROJECT_SOURCE_DIR}/src/support/utf8_text.cpp
  ${qel_fixture_asset_table_cpp})
add_dependencies(qel_assets_tests qel_fixture_asset_table)
target_include_directories(qel_assets_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(qel_assets_tests PRIVATE
  QEL_FIXTURE_DIST_DIR="${qel_fixture_dist}"
  QEL_ASSET_PACKER="$<TARGET_FILE:qel_asset_packer>")
target_link_libraries(qel_assets_tests PRIVATE
  GTest::gtest GTest::gtest_main PkgConfig::BROTLI PkgConfig::SODIUM)
gtest_discover_tests(qel_assets_tests PROPERTIES LABELS native DISCOVERY_TIMEOUT 60)
