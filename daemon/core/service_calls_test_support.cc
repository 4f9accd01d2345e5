/*
 * Requests go out through send; call adds the status check and the parsing, and accept_terms and
 * introduce build on call.
 */
#include "daemon/core/service_calls_test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "profile/profile_document.h"

namespace varmello::daemon::testing {

using nlohmann::json;

std::vector<std::string> ids_of(const nlohmann::json& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record["id"]);
  return ids;
}

HttpReply send(ServiceProcess& service, const std::string& method, const std::string& target,
               const json& body) {
  // A null body goes out as an empty string, since dump() would send the text "null".
  return http_request(service.port(), method, target,
                      {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
                      body.is_null() ? std::string() : body.dump());
}

json call(ServiceProcess& service, const std::string& method, const std::string& target,
          const json& body) {
  HttpReply reply = send(service, method, target, body);
  // A non-fatal check: on another status the test is marked failed, but the reply is still parsed
  // and returned.
  EXPECT_EQ(reply.status, 200u) << method << " " << target << ": " << reply.body;
  return json::parse(reply.body, nullptr, false);
}

void accept_terms(ServiceProcess& service) {
  call(service, "POST", "/api/terms/accept",
       json{{"terms_version", std::string(profile::kCurrentTermsVersion)}, {"locale", "hu"}});
}

void introduce(ServiceProcess& from, ServiceProcess& to) {
  json mesh = call(to, "GET", "/api/network/mesh");
  std::vector<std::string> addrs;
  for (const auto& address : mesh["direct_addrs"]) {
    std::string text = address.get<std::string>();
    addrs.push_back("127.0.0.1:" + text.substr(text.rfind(':') + 1));
  }
  call(from, "POST", "/api/network/mesh/peers",
       json{{"node_id", mesh["local_node_id"]}, {"addrs", addrs}, {"label", "peer"}});
}

}  // namespace varmello::daemon::testing
