/*
 * Supplies the profile document's defaults, resolves the cloud address and parses stored text. The
 * endpoint default is worked out whenever a config is constructed, so it follows the environment
 * at that moment; a stored endpoint replaces it on reading.
 */
#include "profile/profile_document.h"

#include <cstdlib>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"

namespace varmello::profile {

namespace {

constexpr std::string_view kBuiltInCloudBaseUrl = "https://cloud.quendrial.app";

}  // namespace

std::string default_theme() { return "light"; }
std::string default_policy() { return "overwrite_newer"; }
std::string default_layout_mode() { return "dual"; }
std::string default_view_mode() { return "details"; }
std::string default_editor_mode() { return "standard"; }
std::string default_app_id() { return "quendrial-space"; }

std::string cloud_base_url() {
  const char* configured = std::getenv("QUENDRIAL_CLOUD_URL");
  std::string base(base::trim_white_space(configured != nullptr ? configured : ""));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return std::string(kBuiltInCloudBaseUrl);
  return base;
}

std::string default_cloud_endpoint() { return cloud_base_url() + std::string(kCloudProfilePath); }

// Only these three fields differ from the member values, which leave them empty.
GeneralProfileSection GeneralProfileSection::record_default() {
  GeneralProfileSection section;
  section.active_workspace_id = "default";
  section.installed_apps = {"viewer-editor", "archive-manager"};
  section.pinned_widgets = {"storage-meter"};
  return section;
}

VuradProfileConfig VuradProfileConfig::fresh() {
  VuradProfileConfig document;
  document.updated_at_ms = base::unix_ms();
  return document;
}

base::Result<VuradProfileConfig> parse_profile_document(std::string_view text) {
  return base::json::from_json<VuradProfileConfig>(text);
}

}  // namespace varmello::profile
