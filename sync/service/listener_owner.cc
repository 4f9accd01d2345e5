#include "sync/service/listener_owner.h"

#include <charconv>
#include <string>

#include "base/file_io.h"
#include "base/text.h"

namespace varmello::sync {
namespace {

constexpr std::string_view kListenState = "0A";

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::vector<uid_t> listener_owners_in_table(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> owners;
  for (std::string_view line : base::split(table, '\n')) {
    auto fields = fields_of(line);
    // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
    if (fields.size() < 8 || fields[3] != kListenState) continue;
    auto colon = fields[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    std::string_view port_hex = fields[1].substr(colon + 1);
    unsigned local_port = 0;
    auto parsed =
        std::from_chars(port_hex.data(), port_hex.data() + port_hex.size(), local_port, 16);
    if (parsed.ec != std::errc{} || local_port != port) continue;
    unsigned long uid = 0;
    auto uid_parsed = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (uid_parsed.ec != std::errc{}) continue;
    owners.push_back(static_cast<uid_t>(uid));
  }
  return owners;
}

base::Result<std::vector<uid_t>> listener_owners(std::uint16_t port) {
  std::vector<uid_t> owners;
  bool read_any = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = base::read_file(table);
    if (!text) continue;
    read_any = true;
    auto found = listener_owners_in_table(*text, port);
    owners.insert(owners.end(), found.begin(), found.end());
  }
  if (!read_any) return base::Error::io("cannot read the socket tables in /proc/net");
  return owners;
}

base::Result<void> check_listener_owner(std::uint16_t port, uid_t owner) {
  auto owners = listener_owners(port);
  if (!owners) return std::move(owners.error());
  std::string where = "127.0.0.1:" + std::to_string(port);
  if (owners->empty()) return base::Error::not_found("nothing listens on " + where);
  for (uid_t found : *owners) {
    if (found != owner) {
      return base::Error::permission("the service on " + where + " belongs to another user (uid " +
                                     std::to_string(found) + "); it is not sent the UI token");
    }
  }
  return {};
}

}  // namespace varmello::sync
