#include "daemon/files/dir_signature.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "crypto/siphash.h"
#include "daemon/http/api_error.h"

namespace varmello::daemon {

namespace {

struct Record {
  std::string name;
  std::uint64_t size = 0;
  unsigned __int128 modified_ms = 0;
  bool is_dir = false;
};

template <class T>
void append_le(std::string& out, T value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

base::Result<DirSignature> directory_signature(const std::filesystem::path& folder,
                                               bool show_hidden) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return base::Error::io(http::os_error_text(error));
  std::vector<Record> records;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    Record record;
    record.name = base::lossy_utf8(it->path().filename().native());
    if (!show_hidden && record.name.starts_with('.')) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0) {
      record.size = static_cast<std::uint64_t>(info.st_size);
      record.is_dir = S_ISDIR(info.st_mode);
      if (info.st_mtim.tv_sec >= 0) {
        record.modified_ms = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000 +
                             static_cast<unsigned __int128>(info.st_mtim.tv_nsec / 1'000'000);
      }
    }
    records.push_back(std::move(record));
  }
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.name < b.name; });
  std::string stream;
  append_le(stream, static_cast<std::uint64_t>(records.size()), 8);
  for (const auto& record : records) {
    stream += record.name;
    stream.push_back(static_cast<char>(0xff));
    append_le(stream, record.size, 8);
    append_le(stream, record.modified_ms, 16);
    stream.push_back(record.is_dir ? 1 : 0);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(crypto::siphash13_zero_key(stream)));
  DirSignature result;
  result.count = records.size();
  result.signature = std::string(hex) + ":" + std::to_string(records.size());
  return result;
}

}  // namespace varmello::daemon
