# Turns a text file into a C++ source defining it as a constant
# (cmake -DINPUT=… -DOUTPUT=… -DNAME=… -P embed_text.cmake). The text goes
# in as bytes, so no character in it needs escaping.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "namespace lk::shell {\n"
  "extern const char ${NAME}[] = {${bytes}'\\0'};\n"
  "}  // namespace lk::shell\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
