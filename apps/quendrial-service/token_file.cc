#include "apps/quendrial-service/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/config.h"

namespace varmello::apps {

namespace {

// Far above any token; a longer file is not a token file.
constexpr std::size_t kMaxTokenFileBytes = 4096;

// Whether the opened file may be read at all: a link at its name (planted in a shared folder)
// would hand the service the text of whatever file it points to, and a pipe or device there would
// block the start or feed it endless bytes.
base::Result<struct stat> check_opened_is_regular(int fd, const std::filesystem::path& path) {
  auto info = base::sys::fstat(fd);
  if (!info) {
    return base::Error(info.error().kind(), "Cannot read the token file " + path.string())
        .with_cause(info.error());
  }
  if (!S_ISREG(info->st_mode)) {
    return base::Error::invalid("The token file " + path.string() + " is not a regular file");
  }
  return *info;
}

// The token opens the whole API: a file that another user owns holds a token that user knows,
// and one that others may read or write gives it away.
base::Result<void> check_token_file_is_private(const struct stat& info,
                                               const std::filesystem::path& path) {
  if (info.st_uid != ::geteuid()) {
    return base::Error::permission("The token file " + path.string() + " belongs to another user");
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return base::Error::permission("Other users may read or change the token file " +
                                   path.string() + " (it must be mode 0600)");
  }
  return base::ok();
}

}  // namespace

base::Result<std::optional<std::string>> read_token_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a pipe at the name is opened at once (and then refused) instead of waiting for a
  // writer.
  auto opened = base::sys::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!opened && opened.error().kind() == base::ErrorKind::not_found) return std::nullopt;
  if (!opened && base::os_error_code(opened.error()) == ELOOP) {
    return base::Error::permission("The token file " + path.string() +
                                   " is a symbolic link (give the file itself)");
  }
  if (!opened) {
    return base::Error(opened.error().kind(), "Cannot read the token file " + path.string())
        .with_cause(opened.error());
  }
  const struct stat info = TRY(check_opened_is_regular(opened->get(), path));
  auto text = base::sys::read_to_end(opened->get(), kMaxTokenFileBytes + 1);
  if (!text) {
    return base::Error(text.error().kind(), "Cannot read the token file " + path.string())
        .with_cause(text.error());
  }
  if (text->size() > kMaxTokenFileBytes) {
    return base::Error::invalid("The token file " + path.string() + " is longer than " +
                                std::to_string(kMaxTokenFileBytes) + " bytes");
  }
  std::string token(base::trim_white_space(*text));
  if (token.empty()) return base::Error::invalid("The token file " + path.string() + " is empty");
  if (!daemon::is_presentable_api_token(token)) {
    return base::Error::invalid("The token in " + path.string() +
                                " must consist of visible ASCII characters (no spaces or line "
                                "breaks inside)");
  }
  TRY(check_token_file_is_private(info, path));
  return token;
}

base::Result<void> write_token_file(const std::filesystem::path& path, std::string_view token) {
  auto written = base::write_file_atomic(path, token, base::FileMode::private_0600);
  if (!written) {
    return base::Error(written.error().kind(), "Cannot write the token file " + path.string())
        .with_cause(written.error());
  }
  return base::ok();
}

}  // namespace varmello::apps
