#include "apps/quendrial-service/token_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/config.h"

namespace varmello::apps {

base::Result<std::string> read_or_create_token_file(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text && text.error().kind() == base::ErrorKind::not_found) {
    std::string token = daemon::generate_session_token();
    auto written = base::write_file_atomic(path, token, base::FileMode::private_0600);
    if (!written) {
      return base::Error(written.error().kind(), "Cannot write the token file " + path.string())
          .with_cause(written.error());
    }
    return token;
  }
  if (!text) {
    return base::Error(text.error().kind(), "Cannot read the token file " + path.string())
        .with_cause(text.error());
  }
  std::string token(base::trim_white_space(*text));
  if (token.empty()) return base::Error::invalid("The token file " + path.string() + " is empty");
  // The token opens the whole API: a file that another user owns (made first in a shared
  // folder, or a link to a file of theirs) holds a token that user knows, and one that others
  // may read or write gives it away.
  auto info = base::sys::stat(path);
  if (!info) {
    return base::Error(info.error().kind(), "Cannot read the token file " + path.string())
        .with_cause(info.error());
  }
  if (info->st_uid != ::geteuid()) {
    return base::Error::permission("The token file " + path.string() + " belongs to another user");
  }
  if ((info->st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return base::Error::permission("Other users may read or change the token file " +
                                   path.string() + " (it must be mode 0600)");
  }
  return token;
}

}  // namespace varmello::apps
