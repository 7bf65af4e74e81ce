# Sources of silent printing, the printer list and the cash drawer (added to the application library).
target_sources(qel_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/cash_drawer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/installed_printers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/pdf_path.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/print_job.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/print_outcome.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/print_silent.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/printer_name.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/printer_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/printing_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/queue_check.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/raw_job.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/receipt_print.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/receipt_raster.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/system_error_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/pdf_raster_poppler.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/scratch_folder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/spooler_cups.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/web_print_webkit.cpp)

# The spooler is CUPS (Debian ships no pkg-config file for it); GTK's
# printer list comes from its Unix print part; pages for receipt printers are
# drawn with poppler-glib on cairo.
find_package(Cups REQUIRED)
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
pkg_check_modules(POPPLER_GLIB REQUIRED IMPORTED_TARGET poppler-glib cairo)
target_link_libraries(qel_app PUBLIC Cups::Cups PkgConfig::GTK3_UNIX_PRINT PkgConfig::POPPLER_GLIB)
