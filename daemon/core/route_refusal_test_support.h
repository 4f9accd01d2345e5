#pragma once
// What the sweeps over the whole route table share: the routes that read no body, and the
// judgement of an answer that should be a refusal in the service's own words.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/service_test_support.h"

namespace varmello::daemon::testing {

// The service started isolated in `dir` (no peers, no discovery, the terms not accepted, so that
// nothing leaves the machine whatever a route would do): its configuration folder dir/config,
// HOME dir/home, its working folder `working` (the test's own when empty).
std::unique_ptr<ServiceProcess> start_isolated_service(const std::filesystem::path& dir,
                                                       const std::filesystem::path& working = {});

// The routes that read no body at all (they act on their path or on nothing), and those that
// read one leniently by design (a body that is not the record means the defaults), each with
// the reason. Sending them a body would only make them act.
const std::map<std::string, std::string>& routes_without_a_body();

// Texts of a library or of the language that must never reach the caller.
const std::vector<std::string>& foreign_texts();

// The routes that speak a protocol of their own answer in its error form (JSON-RPC).
bool answers_in_json_rpc(const std::string& name);

// The error text of a reply, when it is a refusal in the service's words: the JSON error form
// {"ok":false,"error":"..."} of the handlers, the plain text of the HTTP layer's extractors,
// or a JSON-RPC error; else what is wrong with it, after "problem: ".
std::string refusal_text(const HttpReply& reply, bool json_rpc);

bool is_problem(const std::string& text);

}  // namespace varmello::daemon::testing
