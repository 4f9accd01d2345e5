#include "apps/quendrial-service/token_file.h"

#include "base/file_io.h"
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
  return token;
}

}  // namespace varmello::apps
