# Builds a front-end folder with tools/build-frontend.mjs into OUT_DIR and
# records a stamp file, so that the asset table is regenerated only when a
# source file, the vendored libraries or the build script changed.
function(qel_build_frontend STAMP_VAR)
  cmake_parse_arguments(ARG "" "NAME;SRC_DIR;OUT_DIR" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SRC_DIR}/*)
  set(stamp ${CMAKE_BINARY_DIR}/${ARG_NAME}.frontend.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs
            --src ${ARG_SRC_DIR} --out ${ARG_OUT_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources}
            ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs
            ${PROJECT_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building front end ${ARG_NAME}"
    VERBATIM)
  set(${STAMP_VAR} ${stamp} PARENT_SCOPE)
endfunction()
