#pragma once
// The host compatibility report: how well this machine is supported, the product family's
// support matrix, and other operating-system accounts running the program at the same time.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::daemon {

struct CompatibilityMatrixRowDto {
  std::string platform;
  std::string versions;
  std::string tier;
  std::string support_label;
  std::string delivery;
  std::string notes;
};
VARMELLO_RECORD(CompatibilityMatrixRowDto, JREQ(platform), JREQ(versions), JREQ(tier),
                JREQ(support_label), JREQ(delivery), JREQ(notes));

struct HostCompatibilityDto {
  std::string host_os;
  std::string os_version;
  std::string host_arch;
  std::string tier;
  std::string tier_label;
  bool webview_ok = true;
  std::string webview_note;
  std::vector<std::string> features;
  std::vector<std::string> warnings;
  std::vector<std::string> other_active_os_users;
  std::vector<CompatibilityMatrixRowDto> matrix;
};
VARMELLO_RECORD(HostCompatibilityDto, JREQ(host_os), JREQ(os_version), JREQ(host_arch), JREQ(tier),
                JREQ(tier_label), JREQ(webview_ok), JREQ(webview_note), JREQ(features),
                JREQ(warnings), JREQ(other_active_os_users), JREQ(matrix));

std::vector<CompatibilityMatrixRowDto> build_enterprise_matrix();

// The owners of "ps -eo user=,comm=" lines whose command (ASCII lower-cased) names the program,
// other than `current_user`, in order of first appearance.
std::vector<std::string> other_program_users(std::string_view ps_output,
                                             std::string_view current_user);

// VERSION_ID (else VERSION) of an os-release text; "" when it names none.
std::string os_release_version(std::string_view text);

// The whole report; runs `ps`, so it belongs on the blocking pool.
HostCompatibilityDto collect_host_compatibility();

}  // namespace varmello::daemon
