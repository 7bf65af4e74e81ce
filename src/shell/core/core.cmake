# Sources of the shell core's page commands (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_app.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_args.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_events.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_image.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_menu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_path.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_resources.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_tray.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_webview.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/core_window.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/event_listeners.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/menu_accelerator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/menu_node.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/page_delivery.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/path_rules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/shell_core.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/core/window_registry.cpp)
