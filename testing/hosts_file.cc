#include "testing/hosts_file.h"

#include <fstream>
#include <sstream>

namespace varmello::testing {

std::vector<HostsFileEntry> hosts_file_entries() {
  std::vector<HostsFileEntry> entries;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address;
    if (!(fields >> address)) continue;
    for (std::string name; fields >> name;) entries.push_back({address, name});
  }
  return entries;
}

std::vector<std::string> hosts_file_names_for(std::string_view address) {
  std::vector<std::string> names;
  for (auto& entry : hosts_file_entries()) {
    if (entry.address == address) names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace varmello::testing
