# Silent printing, the printer list and the cash drawer.
add_library(qel_printing STATIC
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
  ${CMAKE_CURRENT_SOURCE_DIR}/printing/system_error_text.cpp)
target_link_libraries(qel_printing PUBLIC qel_commands qel_platform)
