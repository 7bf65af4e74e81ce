# The platform layer: the interfaces' shared code and the bodies of the system
# being built for. This is the one place that picks backend sources; the
# features' own .cmake files list only feature sources.
add_library(qel_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/firewall_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lan_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_folders.cpp)
target_include_directories(qel_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qel_platform PUBLIC qel_support PkgConfig::SODIUM)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
  return()
endif()

set(qel_linux_dir ${CMAKE_CURRENT_LIST_DIR}/linux)
target_sources(qel_platform PRIVATE
  ${qel_linux_dir}/firewall_linux.cpp
  ${qel_linux_dir}/firewall_tools.cpp
  ${qel_linux_dir}/folder_changes.cpp
  ${qel_linux_dir}/folder_root.cpp
  ${qel_linux_dir}/free_memory.cpp
  ${qel_linux_dir}/http_fetch.cpp
  ${qel_linux_dir}/instance_lock.cpp
  ${qel_linux_dir}/lan_socket_linux.cpp
  ${qel_linux_dir}/machine_identity.cpp
  ${qel_linux_dir}/network_adapters.cpp
  ${qel_linux_dir}/open_file.cpp
  ${qel_linux_dir}/open_target.cpp
  ${qel_linux_dir}/os_error_text.cpp
  ${qel_linux_dir}/pdf_raster_poppler.cpp
  ${qel_linux_dir}/process_runner.cpp
  ${qel_linux_dir}/program_path.cpp
  ${qel_linux_dir}/scratch_folder.cpp
  ${qel_linux_dir}/spooler_cups.cpp
  ${qel_linux_dir}/startup_thread.cpp
  ${qel_linux_dir}/user_folders.cpp
  ${qel_linux_dir}/web_print_webkit.cpp)

# The spooler is CUPS (Debian ships no pkg-config file for it); GTK's printer
# list comes from its Unix print part; pages for receipt printers are drawn
# with poppler-glib on cairo; update downloads go through libsoup 3, which
# comes with WebKitGTK 4.1.
find_package(Cups REQUIRED)
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
pkg_check_modules(POPPLER_GLIB REQUIRED IMPORTED_TARGET poppler-glib cairo)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET GLOBAL libsoup-3.0)
target_link_libraries(qel_platform PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::SODIUM Cups::Cups
  PkgConfig::GTK3_UNIX_PRINT PkgConfig::POPPLER_GLIB PkgConfig::SOUP PRIVATE qel_tray_icon)

# The tray icon as a StatusNotifierItem (libayatana-appindicator), apart so
# that only it sees that library's headers.
add_library(qel_tray_icon STATIC ${qel_linux_dir}/tray_icon_appindicator.cpp)
target_include_directories(qel_tray_icon PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(qel_tray_icon PRIVATE PkgConfig::APPINDICATOR)
