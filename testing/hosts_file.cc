#include "testing/hosts_file.h"

#include <fstream>
#include <sstream>

namespace varmello::testing {

std::vector<std::string> hosts_file_names_for(std::string_view address) {
  std::vector<std::string> names;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string first;
    if (!(fields >> first) || first != address) continue;
    for (std::string name; fields >> name;) names.push_back(name);
  }
  return names;
}

}  // namespace varmello::testing
