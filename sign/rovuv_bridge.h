#pragma once
// The external creative apps: which of them (and the PDF editor's command-line tool) are on
// this machine, and opening a PDF in the desktop's default PDF viewer. Blocking: callers run
// these on the blocking pool.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

RovuvEcosystemProbeDto probe_rovuv_ecosystem();

// The success text, or the error text for the user.
base::Result<std::string> open_pdf_in_external_rovuv(const std::filesystem::path& path);

}  // namespace varmello::sign
