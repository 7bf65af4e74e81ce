# Generated asset-table sources: a built front-end folder packed by
# tools/asset_packer into one C++ source defining qel::embedded_asset_table().
#
#   qel_asset_table_source(OUT_VAR NAME DIST_DIR DEPENDS <deps...>)
#
# Adds the command that writes ${QEL_GENERATED_DIR}/${NAME}_asset_table.cpp
# from DIST_DIR (re-run when the packer or any of DEPENDS changes, e.g. the
# front end's stamp file) and a target qel_${NAME}_asset_table that builds it.
# Sets OUT_VAR to the source's path. The target that compiles the source
# should also add_dependencies() on qel_${NAME}_asset_table; in a directory
# other than the caller's it must. The generated source includes
# "config/asset_table.h": the repository root must be on that target's
# include path.
# The packer runs on the build machine: a cross build names the program of a
# native build instead of the target.
if(NOT QEL_ASSET_PACKER)
  set(QEL_ASSET_PACKER qel_asset_packer)
endif()

function(qel_asset_table_source OUT_VAR NAME DIST_DIR)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(output ${QEL_GENERATED_DIR}/${NAME}_asset_table.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${QEL_ASSET_PACKER} ${DIST_DIR} ${output}
    DEPENDS ${QEL_ASSET_PACKER} ${ARG_DEPENDS}
    COMMENT "Packing front end ${NAME} into the asset table"
    VERBATIM)
  add_custom_target(qel_${NAME}_asset_table DEPENDS ${output})
  set(${OUT_VAR} ${output} PARENT_SCOPE)
endfunction()
