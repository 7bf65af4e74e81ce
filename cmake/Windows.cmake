# The Windows build: every library and test that needs no window shell,
# cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake) against the
# libsodium and brotli that tools/windows/build-deps.sh builds, and tested
# under wine. The window shell itself needs Microsoft's WebView2 SDK and is
# not built here.
if(QEL_SANITIZE)
  message(STATUS "mingw-w64 has no sanitizers: the Windows build runs without them")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc libbrotlicommon)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(Threads REQUIRED)
# The phone page is bundled from frontend/phone/ by the front-end build.
find_program(NODE_EXECUTABLE node REQUIRED)

# nlohmann/json is headers only. Its package file would put the host's whole
# /usr/include on the compiler's path, ahead of mingw's C library headers, so
# its folder alone is offered.
set(qel_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${qel_json_include})
file(CREATE_LINK /usr/include/nlohmann ${qel_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${qel_json_include})

# The build-time tools run on the build machine: those of a native build of
# the same sources.
set(QEL_HOST_BUILD_DIR "" CACHE PATH "A Linux build folder of these sources, whose build tools this build runs")
set(QEL_ICON_PIXELS ${QEL_HOST_BUILD_DIR}/tools/icon_pixels)
set(QEL_ASSET_PACKER ${QEL_HOST_BUILD_DIR}/tools/asset_packer)
if(NOT EXISTS ${QEL_ICON_PIXELS} OR NOT EXISTS ${QEL_ASSET_PACKER})
  message(FATAL_ERROR "QEL_HOST_BUILD_DIR must name a Linux build folder with tools/icon_pixels and tools/asset_packer built")
endif()

set(QEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QEL_GENERATED_DIR})
include(cmake/Assets.cmake)
include(cmake/Icons.cmake)

# Windows 10 and later: the Win32 calls the bodies use are there.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

add_subdirectory(config)
add_subdirectory(src)

if(QEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
