#pragma once
// libjpeg's errors as a jump back to the caller with the library's message, instead of its
// default of ending the process.

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace varmello::sync::detail {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The error_exit of a JpegErrorManager: keeps the message and jumps to `jump`.
inline void jpeg_error_jump(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

}  // namespace varmello::sync::detail
