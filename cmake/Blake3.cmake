# BLAKE3's official C implementation, as Debian ships it inside the blake3 crate's sources
# (librust-blake3-dev). We compile it into a static library; nothing is copied into the repo.
file(GLOB VARMELLO_BLAKE3_CANDIDATES LIST_DIRECTORIES true
  "/usr/share/cargo/registry/blake3-*/c")
list(SORT VARMELLO_BLAKE3_CANDIDATES COMPARE NATURAL ORDER DESCENDING)
find_path(BLAKE3_C_DIR blake3.h PATHS ${VARMELLO_BLAKE3_CANDIDATES} NO_DEFAULT_PATH)
if(NOT BLAKE3_C_DIR)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/install-deps)")
endif()
message(STATUS "BLAKE3 C sources: ${BLAKE3_C_DIR}")

add_library(blake3_c STATIC
  "${BLAKE3_C_DIR}/blake3.c"
  "${BLAKE3_C_DIR}/blake3_dispatch.c"
  "${BLAKE3_C_DIR}/blake3_portable.c"
  "${BLAKE3_C_DIR}/blake3_sse2_x86-64_unix.S"
  "${BLAKE3_C_DIR}/blake3_sse41_x86-64_unix.S"
  "${BLAKE3_C_DIR}/blake3_avx2_x86-64_unix.S"
  "${BLAKE3_C_DIR}/blake3_avx512_x86-64_unix.S")
target_include_directories(blake3_c SYSTEM PUBLIC "${BLAKE3_C_DIR}")
set_target_properties(blake3_c PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The C sources are optimised regardless of the preset: hashing speed is part of the contract.
target_compile_options(blake3_c PRIVATE -O3)
