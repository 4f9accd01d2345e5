#pragma once
// A call the outbound egress guard refused: which service asked and which host it was about to
// reach. Callers answer it as it stands (status 451, code "offline_egress_blocked").

#include <string>
#include <string_view>

namespace varmello::auth {

inline constexpr unsigned kEgressRefusalStatus = 451;
inline constexpr std::string_view kEgressRefusalCode = "offline_egress_blocked";

struct EgressRefusal {
  std::string service;
  std::string target;
  // Refused only because the user has not accepted the terms yet (the saved mode is not
  // local-only): the text then says so, as the call goes out once the terms are accepted.
  bool terms_pending = false;

  // "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (service → target).",
  // or, before the terms are accepted, "A felhasználási feltételek még nincsenek elfogadva:
  // kimenő internetes kapcsolat blokkolva (service → target)."
  std::string message() const;
  // The refusal's JSON body: {"code", "error", "service", "target"}, keys in this order, no "ok".
  std::string body_json() const;

  friend bool operator==(const EgressRefusal&, const EgressRefusal&) = default;
};

}  // namespace varmello::auth
