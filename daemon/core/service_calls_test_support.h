#pragma once
// For tests that drive real quendrial-service programs: JSON calls with the program's own
// token, the terms accepted, and one program introduced to another's peer node on loopback.
// The calls check their answer with gtest, so this file is for test programs only.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "daemon/core/service_test_support.h"

namespace varmello::daemon::testing {

// One request with the program's token and a JSON body (none when `body` is null).
HttpReply send(ServiceProcess& service, const std::string& method, const std::string& target,
               const nlohmann::json& body = nullptr);

// The same, expecting status 200; the parsed answer (discarded JSON when it is none).
nlohmann::json call(ServiceProcess& service, const std::string& method, const std::string& target,
                    const nlohmann::json& body = nullptr);

// The "id" of every record of a listed answer, in its order.
std::vector<std::string> ids_of(const nlohmann::json& records);

// Accepts the current terms (in Hungarian), which lets the sync engine start.
void accept_terms(ServiceProcess& service);

// Lets `from` dial `to`'s peer node on the IPv4 loopback address.
void introduce(ServiceProcess& from, ServiceProcess& to);

}  // namespace varmello::daemon::testing
