# Writes a C++ source whose function returns a file's bytes, at build time:
#   cmake -DIN=<file> -DOUT=<out.cpp> -DFUNCTION=<name> -P embed_blob.cmake
# Plain CMake, so the core library can embed a file without the window shell's tools.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_blob: ${IN} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twelve bytes a line keeps the generated file readable in a debugger.
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
cmake_path(GET IN FILENAME in_name)
file(WRITE "${OUT}.tmp"
  "// Generated at build time from ${in_name}; do not edit.\n"
  "#include <cstdint>\n#include <span>\n\nnamespace porvale::app::frame {\nnamespace {\n\n"
  "constexpr std::uint8_t kBytes[] = {\n  ${bytes}\n};\n\n}  // namespace\n\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return {kBytes, sizeof kBytes}; }\n\n"
  "}  // namespace porvale::app::frame\n")
file(RENAME "${OUT}.tmp" "${OUT}")
