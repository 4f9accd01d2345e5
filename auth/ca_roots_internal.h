#pragma once
// The root certificates of the outgoing client, compiled in at build time from the Mozilla
// root program's list as Debian's ca-certificates package ships it (a generated source).

#include <string_view>

namespace varmello::auth::detail {

extern const std::string_view kCompiledRootCertificates;

}  // namespace varmello::auth::detail
