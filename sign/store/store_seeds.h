#pragma once
// The signing providers and templates a store starts with (and gets back when its list has
// been emptied).

#include <cstdint>
#include <vector>

#include "sign/models.h"

namespace varmello::sign::store {

std::vector<ProviderConfigDto> default_signing_providers(std::uint64_t now_ms);
std::vector<SignTemplateDto> default_sign_templates(std::uint64_t now_ms);

}  // namespace varmello::sign::store
