# Sources of the process service (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/process/process_service.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/process/program_restart.cpp)
