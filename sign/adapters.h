#pragma once
// The checks and links between the e-signature records and the outside signing services:
// readiness before an envelope is handed to a provider, the Adobe Acrobat Sign OAuth link, and
// the allow-list of Adobe's regional API hosts (no address literal, no other host).

#include <string>
#include <string_view>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign::adapters {

base::Result<void> ensure_provider_ready(const ProviderConfigDto& provider,
                                         const EnvelopeDto& envelope);

base::Result<std::string> build_adobe_oauth_authorize_url(std::string_view shard,
                                                          std::string_view client_id,
                                                          std::string_view redirect_uri,
                                                          std::string_view state);

// "https://" + the lower-cased host + "/" for an accepted API base URL.
base::Result<std::string> validate_adobe_api_access_point(std::string_view base_url);

}  // namespace varmello::sign::adapters
