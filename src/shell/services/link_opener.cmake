# Sources of the link opener service (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/link_opener/link_opener_service.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/services/link_opener/opener_scope.cpp)
