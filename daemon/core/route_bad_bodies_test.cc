// Every route of the table that takes a body, sent bodies that are not a valid request: the
// service stays up and refuses each one with a 4xx in its own words.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "daemon/core/route_refusal_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Not a valid request: not JSON at all, and JSON of the wrong top-level kind. The array holds
// more elements than any record has fields, so that no record reads it in its array form.
std::vector<std::pair<std::string, std::string>> bad_bodies() {
  std::string long_array = "[null";
  for (int i = 0; i < 255; ++i) long_array += ",null";
  long_array += "]";
  return {{"unclosed object", "{"},
          {"cut literal", "nul"},
          {"invalid UTF-8", "\xff\xfe"},
          {"number", "42"},
          {"string", "\"text\""},
          {"null", "null"},
          {"array longer than a record", long_array}};
}

// Values for a field of another JSON kind: an object where a string, number, list or flag is
// expected, else a number, else a string.
const std::vector<std::string>& wrong_values() {
  static const std::vector<std::string> kValues = {"{}", "42", "\"text\""};
  return kValues;
}

TEST(RouteBadBodies, EveryRouteWithABodyRefusesWhatIsNotARequestInItsOwnWords) {
  TempDir dir;
  ServiceProcess routes_process({"--print-routes"}, dir.path() / "stderr-routes.txt");
  ASSERT_EQ(routes_process.wait_exit(), 0);
  const auto routes = nlohmann::json::parse(routes_process.stdout_text());

  std::set<std::string> names;
  for (const auto& route : routes) names.insert(route.at("name").get<std::string>());
  for (const auto& [name, reason] : routes_without_a_body()) {
    EXPECT_TRUE(names.contains(name)) << "skipped route is not in the table: " << name;
  }

  auto started = start_isolated_service(dir.path());
  ServiceProcess& service = *started;
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const std::map<std::string, std::string> headers{{"x-varmello-token", service.token()},
                                                   {"content-type", "application/json"}};
  const auto healthy = [&] {
    return http_request(service.port(), "GET", "/api/health", headers).status == 200;
  };

  static const std::regex kParameter(R"(\{[a-z_]+\})");
  static const std::regex kMissingField("missing field `([A-Za-z0-9_]+)`");
  std::size_t covered = 0;
  std::size_t with_a_wrong_field = 0;
  bool alive = true;
  for (const auto& route : routes) {
    const std::string method = route.at("method");
    const std::string name = route.at("name");
    if (method != "POST" && method != "PUT" && method != "PATCH") continue;
    if (routes_without_a_body().contains(name)) continue;
    const std::string target =
        std::regex_replace(route.at("path").get<std::string>(), kParameter, "nonexistent");
    ++covered;
    // Sends `body`, checks the refusal and that the service still answers; the refusal's text.
    const auto refused = [&](const std::string& label, const std::string& body) {
      SCOPED_TRACE(name + ": " + method + " " + target + " with " + label);
      HttpReply reply = http_request(service.port(), method, target, headers, body);
      const std::string text = refusal_text(reply, answers_in_json_rpc(name));
      EXPECT_FALSE(is_problem(text)) << text << "\n" << reply.body;
      alive = healthy();
      EXPECT_TRUE(alive) << "the service no longer answers\n" << service.stderr_text();
      return text;
    };
    for (const auto& [label, body] : bad_bodies()) {
      refused(label, body);
      if (!alive) break;
    }
    if (!alive) break;

    // A record's first field of the wrong kind. The request records are not in the table, so
    // the reader names the field: an empty object followed by a stray character is refused
    // either way (a record without a required field reads, then the character is refused), and
    // the refusal of a record with one names it. A record without one is sent its array form,
    // which holds the fields in declaration order. Each wrong value is tried with a stray
    // character first, and sent clean only when the reader refused the field itself, so that
    // no body sent can be accepted.
    std::smatch missing;
    const std::string empty = refused("an empty object and a stray character", "{}x");
    if (!alive) break;
    const bool named = std::regex_search(empty, missing, kMissingField);
    const std::string field = named ? std::string(missing[1]) : "[0]";
    for (const std::string& wrong : wrong_values()) {
      const std::string body = named ? "{\"" + field + "\":" + wrong + "}" : "[" + wrong + "]";
      const std::string tried = refused(body + " and a stray character", body + "x");
      if (!alive || tried.find(field + ": ") == std::string::npos) continue;
      const std::string text = refused(body, body);
      EXPECT_NE(text.find(field + ": "), std::string::npos) << name << ": " << text;
      ++with_a_wrong_field;
      break;
    }
    if (!alive) break;
  }
  EXPECT_GE(covered, 150u);
  EXPECT_GE(with_a_wrong_field, 150u);
  EXPECT_FALSE(service.wait_exit(std::chrono::milliseconds(0))) << service.stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
