#pragma once
// The captures folder of the screen-capture module and what is kept in it: capture files, saved
// images, the newest image found again by scanning the folder, and the lenient Base64 reading of
// images the page sends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::base {
class WalledFolders;
}

namespace varmello::daemon {

// HOME, else USERPROFILE, else the temporary directory, then "Quendrial/Omberlayne"; created
// with its parents (a failure shows later, as a failed write or as no image).
std::filesystem::path default_omberlayne_dir();

// The newest image of a folder, as the latest route answers it.
struct OmberlayneImageDto {
  bool ok = true;
  std::string name;
  std::string mime;
  std::string data_url;
  std::string saved_path;
  std::string local_uri;
};
VARMELLO_RECORD(OmberlayneImageDto, JREQ(data_url), JREQ(local_uri), JREQ(mime), JREQ(name),
                JREQ(ok), JREQ(saved_path));

// The PNG or JPEG file of `folder` (not its sub-folders) changed last; of equal times the name
// that sorts last. Nothing when the folder is missing or holds none. A file that is, through a
// link, inside one of `walls` is not a candidate: its bytes would go to the page as an image.
base::Result<std::optional<OmberlayneImageDto>> latest_omberlayne_capture_in_dir(
    const std::filesystem::path& folder, const base::WalledFolders* walls = nullptr);

// The file name a save writes: the last component of the trimmed name (leading folders are
// dropped); "capture.png" when that is empty or holds "..", a NUL or a byte that is not UTF-8,
// so a save never leaves its folder. Never fails.
base::Result<std::string> capture_file_name(std::string_view requested);

// Base64 as the page sends it: everything up to a first comma dropped (a data URL), ASCII white
// space dropped, groups of four characters, "=" allowed in any group's last two places. Fails
// with "Invalid base64 length" or "Invalid base64 byte".
base::Result<std::string> decode_base64_lenient(std::string_view text);

// "local://" followed by the path, with backslashes as "/".
std::string local_uri_of(const std::filesystem::path& path);
// The path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace varmello::daemon
