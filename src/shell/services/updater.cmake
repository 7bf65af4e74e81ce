# Sources of the updater service (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/minisign.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/program_install.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/update_manifest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/updater_service.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/updater/verified_artifact.cpp)
