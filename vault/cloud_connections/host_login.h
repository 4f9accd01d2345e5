#pragma once
// The "name:password@" a user may write into a connection's host ("https://bob:pw@dav.example.org",
// "bob:pw@sftp.example.org"): a login, not an address. The store keeps the host without it and
// the login where logins go, so that no record, list or copy of the host carries the password.

#include <string>
#include <string_view>

namespace varmello::vault {

struct HostLogin {
  std::string host;      // the host without the login
  std::string name;      // percent-decoded, as a URL's user information; empty when none
  std::string password;  // percent-decoded; empty when none
};

// The authority is the text after "://" (or from the start when there is no scheme) up to the
// first "/", "\", "?" or "#"; the login is the part of it up to its last "@", split at its first
// ":". A host without an "@" there comes back whole, with an empty name and password.
HostLogin split_host_login(std::string_view host);

}  // namespace varmello::vault
