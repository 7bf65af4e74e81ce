# Sources of the file access service (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/file_access_service.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/file_info.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/fs_request.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/open_file_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/path_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/path_watcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/scoped_path.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/file_access/whole_file_commands.cpp)
