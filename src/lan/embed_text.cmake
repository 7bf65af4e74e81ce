# Writes a C++ source that holds the bytes of INPUT as the constant NAME.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -DHEADER=include -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\nnamespace qel::lan {\n\n"
  "namespace {\nconstexpr char kBytes[${size} + 1] = {\n    ${bytes}0};\n}  // namespace\n\n"
  "const std::string_view ${NAME}{kBytes, ${size}};\n\n}  // namespace qel::lan\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
