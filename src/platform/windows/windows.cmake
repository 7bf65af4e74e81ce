# The Win32 bodies of the platform interfaces (added to the platform layer).
set(qel_windows_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(qel_platform PRIVATE
  ${qel_windows_dir}/firewall_text.cpp
  ${qel_windows_dir}/firewall_windows.cpp
  ${qel_windows_dir}/file_errors.cpp
  ${qel_windows_dir}/file_handles.cpp
  ${qel_windows_dir}/folder_root.cpp
  ${qel_windows_dir}/free_memory.cpp
  ${qel_windows_dir}/http_fetch_winhttp.cpp
  ${qel_windows_dir}/instance_lock.cpp
  ${qel_windows_dir}/lan_socket_windows.cpp
  ${qel_windows_dir}/machine_identity.cpp
  ${qel_windows_dir}/network_adapters.cpp
  ${qel_windows_dir}/open_file.cpp
  ${qel_windows_dir}/open_target.cpp
  ${qel_windows_dir}/os_error_text.cpp
  ${qel_windows_dir}/pdf_raster_windows.cpp
  ${qel_windows_dir}/process_runner.cpp
  ${qel_windows_dir}/program_path.cpp
  ${qel_windows_dir}/scratch_folder.cpp
  ${qel_windows_dir}/spooler_winspool.cpp
  ${qel_windows_dir}/system_message.cpp
  ${qel_windows_dir}/tray_icon_windows.cpp
  ${qel_windows_dir}/user_folders.cpp
  ${qel_windows_dir}/web_print_windows.cpp
  ${qel_windows_dir}/wide_text.cpp
  ${qel_windows_dir}/winsock_session.cpp)
target_link_libraries(qel_platform PUBLIC PkgConfig::SODIUM ws2_32 iphlpapi ole32 shell32 advapi32 winspool ntdll user32 gdi32 winhttp)
