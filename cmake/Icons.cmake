# The application icon, drawn once as icons/quelvane.svg and rendered at build
# time with rsvg-convert into ${CMAKE_BINARY_DIR}/icons/:
#   32x32.png, 128x128.png, 128x128@2x.png (256 px)   the packaging icon list
#   16x16.png, 24x24.png, 48x48.png, 64x64.png, 256x256.png  the desktop icon theme
# and the window icon's pixels, decoded from 32x32.png by tools/icon_pixels.
#
# What it offers:
#   target qel_icons          builds every PNG (part of ALL)
#   target qel_window_icon    static library defining qel::default_window_icon_rgba();
#                             link it where the window icon is needed
#   qel_window_icon_source(OUT_VAR)
#                             the generated source's path, for compiling it into a
#                             target directly instead; that target must then
#                             add_dependencies() on qel_window_icon_cpp
#   QEL_ICONS_DIR             the folder of the PNGs

include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# The decoder runs on the build machine: a cross build names the program of
# a native build instead of the target.
if(NOT QEL_ICON_PIXELS)
  set(QEL_ICON_PIXELS qel_icon_pixels)
endif()

set(QEL_ICON_SVG ${PROJECT_SOURCE_DIR}/icons/quelvane.svg)
set(QEL_ICONS_DIR ${CMAKE_BINARY_DIR}/icons)
set(QEL_THEME_ICON_SIZES 16 24 32 48 64 128 256)

file(MAKE_DIRECTORY ${QEL_ICONS_DIR})

set(qel_icon_pngs "")
function(qel_render_icon FILE_NAME PIXELS)
  set(output ${QEL_ICONS_DIR}/${FILE_NAME})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${RSVG_CONVERT} --width ${PIXELS} --height ${PIXELS} --format png
            --output ${output} ${QEL_ICON_SVG}
    DEPENDS ${QEL_ICON_SVG}
    COMMENT "Rendering icon ${FILE_NAME}"
    VERBATIM)
  set(qel_icon_pngs ${qel_icon_pngs} ${output} PARENT_SCOPE)
endfunction()

foreach(size IN LISTS QEL_THEME_ICON_SIZES)
  qel_render_icon(${size}x${size}.png ${size})
endforeach()
qel_render_icon(128x128@2x.png 256)
add_custom_target(qel_icons ALL DEPENDS ${qel_icon_pngs})

set(QEL_WINDOW_ICON_CPP ${QEL_GENERATED_DIR}/default_window_icon.cpp)
add_custom_command(
  OUTPUT ${QEL_WINDOW_ICON_CPP}
  COMMAND ${QEL_ICON_PIXELS} ${QEL_ICONS_DIR}/32x32.png ${QEL_WINDOW_ICON_CPP}
  DEPENDS ${QEL_ICON_PIXELS} ${QEL_ICONS_DIR}/32x32.png
  COMMENT "Decoding the 32 x 32 icon into the window icon"
  VERBATIM)
add_custom_target(qel_window_icon_cpp DEPENDS ${QEL_WINDOW_ICON_CPP})

add_library(qel_window_icon STATIC ${QEL_WINDOW_ICON_CPP})
target_include_directories(qel_window_icon PUBLIC ${PROJECT_SOURCE_DIR})
add_dependencies(qel_window_icon qel_window_icon_cpp)

function(qel_window_icon_source OUT_VAR)
  set(${OUT_VAR} ${QEL_WINDOW_ICON_CPP} PARENT_SCOPE)
endfunction()

# Desktop integration on Linux: the launcher entry and the themed icons.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS QEL_THEME_ICON_SIZES)
  install(FILES ${QEL_ICONS_DIR}/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quelvane.png)
endforeach()
