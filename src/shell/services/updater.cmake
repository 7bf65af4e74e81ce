# Sources of the updater service (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/http_fetch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/minisign.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/program_install.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/update_manifest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/updater_service.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/verified_artifact.cpp)
# libsoup 3 comes with WebKitGTK 4.1; the update downloads go through it.
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET GLOBAL libsoup-3.0)
target_link_libraries(qel_app PUBLIC PkgConfig::SOUP)
