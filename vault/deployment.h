#pragma once
// Addresses of the maker's services that this build is deployed against.

#include <string_view>

namespace varmello::vault {

// The host of the maker's cloud service (the model catalogue addresses are formed from it).
inline constexpr std::string_view kCloudServiceHost = "cloud.quendrial.app";
// The base address of the maker's cloud service (zero-knowledge file store, profile document).
inline constexpr std::string_view kCloudServiceBaseUrl = "https://cloud.quendrial.app";
// The OpenID Connect issuer of the maker's identity service.
inline constexpr std::string_view kIdentityIssuerUrl = "https://id.quendrial.app";
// The public site of the identity service, where the account and its organisations are managed.
inline constexpr std::string_view kIdentityPublicSite = "https://quendrial.app";
// The mail domain of an identity-service account that has no usable e-mail address.
inline constexpr std::string_view kIdentityPersonalDomain = "quendrial.id";
// The client identifier under which the desktop application is registered there.
inline constexpr std::string_view kDesktopClientId = "quendrial-space";

// The root of the public address of a share link: the link's address is this root followed by
// its slug.
inline constexpr std::string_view kSharePublicBase = "https://share.quendrial.app/";
// Where a ticket is filed when the user is signed in to the identity service, and otherwise.
inline constexpr std::string_view kIdentityTicketPageUrl =
    "https://id.quendrial.app/hu/account/tickets/add";
inline constexpr std::string_view kIssueTrackerUrl =
    "https://github.com/quendrial/quendrial-zozuz/issues/new";

}  // namespace varmello::vault
