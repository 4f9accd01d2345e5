# Writes a C++ source holding the PEM bundle INPUT as the constant kCompiledRootCertificates.
file(READ "${INPUT}" pem)
string(LENGTH "${pem}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${INPUT}")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by auth/generate_ca_roots.cmake. Do not edit.\n"
  "#include \"auth/ca_roots_internal.h\"\n\n"
  "namespace varmello::auth::detail {\n\n"
  "const std::string_view kCompiledRootCertificates = R\"pem(${pem})pem\";\n\n"
  "}  // namespace varmello::auth::detail\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
