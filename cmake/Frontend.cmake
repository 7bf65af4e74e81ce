# Builds a front-end folder with tools/build-frontend.mjs into OUT_DIR and
# records a stamp file, so that the asset table is regenerated only when a
# source file, the vendored libraries or the build script changed. With
# PHONE_OUT_DIR and WEB_HOST it also writes the phone page's copy for the
# maker's web host into PHONE_OUT_DIR (not embedded in the program).
function(qel_build_frontend STAMP_VAR)
  cmake_parse_arguments(ARG "" "NAME;SRC_DIR;OUT_DIR;PHONE_OUT_DIR;WEB_HOST" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SRC_DIR}/*)
  set(stamp ${CMAKE_BINARY_DIR}/${ARG_NAME}.frontend.stamp)
  set(phone_args)
  set(phone_files)
  if(ARG_PHONE_OUT_DIR)
    set(phone_args --phone-out ${ARG_PHONE_OUT_DIR} --web-host ${ARG_WEB_HOST})
    set(phone_files ${ARG_PHONE_OUT_DIR}/index.html ${ARG_PHONE_OUT_DIR}/qel-remote.js)
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${phone_files}
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs
            --src ${ARG_SRC_DIR} --out ${ARG_OUT_DIR} ${phone_args}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources}
            ${PROJECT_SOURCE_DIR}/tools/build-frontend.mjs
            ${PROJECT_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building front end ${ARG_NAME}"
    VERBATIM)
  set(${STAMP_VAR} ${stamp} PARENT_SCOPE)
endfunction()
