/*
 * Turns a refused call into the text shown to the user and into a JSON body that carries the same
 * text, so both always name the same rule, service and target.
 */
#include "auth/egress_refusal.h"

#include "base/json_writer.h"

namespace varmello::auth {

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  base::json::append_quoted(out, text);
  return out;
}

}  // namespace

std::string EgressRefusal::message() const {
  const std::string_view rule = terms_pending
                                    ? "A felhasználási feltételek még nincsenek elfogadva"
                                    : "Offline / Air-Gapped mód aktív";
  return std::string(rule) + ": kimenő internetes kapcsolat blokkolva (" + service + " \u2192 " +
         target + ").";
}

// Built by hand to fix the key order. The code is a constant with nothing to escape; the other
// values may hold quotes or control characters and go through the JSON writer.
std::string EgressRefusal::body_json() const {
  return "{\"code\":\"" + std::string(kEgressRefusalCode) +
         "\",\"error\":" + json_string(message()) + ",\"service\":" + json_string(service) +
         ",\"target\":" + json_string(target) + "}";
}

}  // namespace varmello::auth
