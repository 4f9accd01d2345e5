// Every route of the table, sent what a confused or hostile caller sends: path parameters that
// are empty, "..", very long, a NUL or a "/" once decoded; queries of the wrong types; no body,
// an empty one, "[]" and fields of the wrong kinds. The service keeps answering, answers each
// request within a bound it sets itself (a multiple of its health answer's time), never with a
// 5xx for input the caller got wrong, and refuses in its own words without its folders or its
// token in the refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/route_refusal_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The routes that would act on the machine itself (its processes, screen, input, clipboard,
// browser, file manager, installed program or operating system) whatever the request holds
// once it reads: they are sent only what they must refuse before acting, never an empty
// request that may read as a complete one.
const std::set<std::string>& routes_acting_on_the_machine() {
  static const std::set<std::string> kNames = {
      "auth_quendrial_open_browser", "brindlet_os_integration_install",
      "monitor_peer_remote_update",  "monitor_terminate_process",
      "omberlayne_capture",          "pellinor_capture_os",
      "remote_clipboard_push",       "remote_permissions_request",
      "remote_screen_input",         "tessorin_install_cert_os",
      "tessorin_rovuv_open",         "updates_apply_staged",
      "updates_backup_current",      "updates_install",
      "updates_rollback_apply",      "vfs_reveal"};
  return kNames;
}

// Values for every `{name}` segment, as sent (percent-encoded where it says so).
std::vector<std::pair<std::string, std::string>> bad_path_values() {
  return {{"an empty segment", ""},
          {"\"..\"", ".."},
          {"an encoded \"..\"", "%2E%2E"},
          {"a very long segment", std::string(4096, 'a')},
          {"an encoded NUL", "a%00b"},
          {"an encoded \"/\"", "%2F"},
          {"an encoded climb to the catalog", "..%2F..%2Fcatalog.db"},
          {"invalid UTF-8", "%FF%FE"}};
}

// Queries with the fields the routes read, all of the wrong kind at once: a route that reads
// one of them refuses it, the others ignore what they do not read.
std::vector<std::pair<std::string, std::string>> bad_queries() {
  static const std::vector<std::string> kNumbers = {"limit",    "offset",      "k",
                                                    "since_ms", "tasks_limit", "tasks_offset",
                                                    "seq",      "ts_ms",       "cloud_count"};
  static const std::vector<std::string> kTexts = {
      "uri",     "q",      "path",       "id",          "commit",   "dir",
      "cursor",  "format", "kind",       "source_path", "left_uri", "right_uri",
      "item_id", "job_id", "project_id", "agent_id"};
  static const std::vector<std::string> kFlags = {"show_hidden", "include_merged", "unlocked",
                                                  "peek"};
  const auto all = [](const std::vector<std::string>& names, const std::string& value) {
    std::string query;
    for (const std::string& name : names) query += (query.empty() ? "" : "&") + name + "=" + value;
    return query;
  };
  return {{"letters for numbers", all(kNumbers, "abc") + "&" + all(kFlags, "abc")},
          {"negative numbers", all(kNumbers, "-1")},
          {"huge numbers", all(kNumbers, "99999999999999999999999999")},
          {"NaN-like numbers", all(kNumbers, "NaN")},
          {"exponent numbers", all(kNumbers, "1e999")},
          {"empty values", all(kNumbers, "") + "&" + all(kTexts, "") + "&" + all(kFlags, "")},
          {"NUL in texts", all(kTexts, "a%00b")},
          {"climbing texts", all(kTexts, "..%2F..%2F..%2Fetc%2Fpasswd")},
          {"invalid UTF-8 in texts", all(kTexts, "%FF%FE")},
          {"fields given twice", "limit=1&limit=2&q=a&q=b"},
          {"fields in array form", "limit[]=1&q[]=a"},
          {"a broken escape", "q=%G1&limit=%"}};
}

// The values a record's field is tried with: beyond what numbers hold, negative, NaN-like, an
// exponent that overflows, and an object.
const std::vector<std::string>& wrong_field_values() {
  static const std::vector<std::string> kValues = {
      "18446744073709551616", "-1", "\"NaN\"", "1e999", "-1e999", "{}", "[{}]"};
  return kValues;
}

struct Answer {
  HttpReply reply;
  bool answered = false;  // a whole answer came
  bool ended = false;     // the connection ended without a whole answer
};

// An HTTP/1.1 answer as received, once whole (by its Content-Length; an answer without one,
// such as a stream's, is whole with its head).
std::optional<HttpReply> parse_answer(const std::string& bytes) {
  const auto head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  HttpReply reply;
  std::string head = bytes.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  static const std::regex kStatus(R"(HTTP/1\.[01] (\d{3}).*)");
  std::smatch status;
  if (!std::regex_match(status_line, status, kStatus)) return std::nullopt;
  reply.status = static_cast<unsigned>(std::stoul(status[1]));
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers[name] = value;
  }
  const std::string body = bytes.substr(head_end + 4);
  if (reply.headers.contains("content-length")) {
    const std::size_t length = std::stoul(reply.headers.at("content-length"));
    if (body.size() < length) return std::nullopt;
    reply.body = body.substr(0, length);
  } else {
    reply.body = body;
  }
  return reply;
}

class Sweep {
 public:
  // `config_dir`: the service's own folder, which no refusal names.
  Sweep(ServiceProcess& service, const fs::path& config_dir)
      : service_(service), config_dir_(config_dir.string()) {}

  // The time a health answer takes now, or nothing when none comes within the bound.
  std::optional<milliseconds> health_time() {
    const auto start = steady_clock::now();
    RawHttpClient client("127.0.0.1", service_.port());
    auto raw = client.send(request("GET", "/api/health", std::nullopt), bound());
    auto reply = parse_answer(raw.bytes);
    if (!reply || reply->status != 200) return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  // How long a request may go unanswered: a large multiple of the slowest recent health
  // answer, so that a loaded machine stretches it as much as it slows the service, and never
  // less than a few seconds: a route that does real work (the monitor's snapshot reads every
  // process) slows down more than the health answer on a machine busy with the whole suite,
  // while a hang stays unanswered however long the wait.
  milliseconds bound() const { return std::max(milliseconds(5000), slowest_health_.load() * 200); }

  void measure_health() {
    for (int i = 0; i < 3; ++i) {
      if (auto time = health_time()) {
        milliseconds seen = slowest_health_.load();
        while (*time > seen && !slowest_health_.compare_exchange_weak(seen, *time)) {
        }
      }
    }
  }

  std::string request(const std::string& method, const std::string& target,
                      const std::optional<std::string>& body, bool with_type = true) const {
    std::string text = method + " " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service_.port()) +
                       "\r\nx-varmello-token: " + service_.token() + "\r\nConnection: close\r\n";
    if (body) {
      if (with_type) text += "Content-Type: application/json\r\n";
      text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    }
    return text + "\r\n" + body.value_or("");
  }

  // Sends one request and waits for its answer; while none comes, the service's health answer
  // stretches the wait, and a request the service leaves unanswered while it answers its
  // health check is a hang.
  Answer exchange(const std::string& bytes) {
    Answer answer;
    RawHttpClient client("127.0.0.1", service_.port());
    std::string received;
    std::string to_send = bytes;
    for (int round = 0; round < 3; ++round) {
      auto raw = client.send(to_send, bound());
      to_send.clear();
      received += raw.bytes;
      if (auto reply = parse_answer(received)) {
        answer.reply = std::move(*reply);
        answer.answered = true;
        return answer;
      }
      if (raw.ended) {
        answer.ended = true;
        return answer;
      }
      measure_health();
    }
    return answer;
  }

  // What is wrong with the answer to a request the caller got wrong, or "" when nothing is.
  // Any status but a 5xx is an answer: a route that ignores a query or reads "{}" as a whole
  // record may go ahead. A refusal must be one in the service's own words.
  std::string judge(const Answer& answer, const std::string& name, bool must_refuse) const {
    if (answer.ended) return "the connection ended without an answer";
    if (!answer.answered) return "no answer while the service answered its health check";
    const HttpReply& reply = answer.reply;
    // 503: what the route needs is missing on this machine (a screen, a tool), whatever the
    // request; every other 5xx is the service failing on the caller's input.
    if (reply.status >= 500 && reply.status != 503) {
      return "status " + std::to_string(reply.status) + ": " + reply.body;
    }
    if (reply.status < 400) {
      return must_refuse ? "accepted: status " + std::to_string(reply.status) + ": " + reply.body
                         : "";
    }
    for (const std::string& secret : {config_dir_, service_.token()}) {
      if (!secret.empty() && reply.body.find(secret) != std::string::npos) {
        return "the refusal holds a folder or the token: " + reply.body;
      }
    }
    // The router's answer to a path that matches no route carries no body; the public pages
    // answer in a page of their own.
    if (reply.status == 404 && reply.body.empty()) return "";
    const std::string type =
        reply.headers.contains("content-type") ? reply.headers.at("content-type") : "";
    if (type.starts_with("text/html") && !name.starts_with("public_")) {
      return "a page for a refusal: " + reply.body;
    }
    if (type.starts_with("text/html") || reply.status == 503) return "";
    // The refusals of a guard in front of the route (the egress guard's 451, the locked
    // vault's 401 or 423) carry their error beside fields of their own.
    if (type.starts_with("application/json")) {
      auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
      if (parsed.is_object() && parsed.contains("error") && parsed.at("error").is_string() &&
          !parsed.contains("ok")) {
        parsed["ok"] = false;
        HttpReply judged = reply;
        judged.status = 400;
        judged.body = parsed.dump();
        const std::string text = refusal_text(judged, false);
        return is_problem(text) ? text : "";
      }
    }
    HttpReply judged = reply;
    judged.status = 400;  // the status is judged above; the text here
    const std::string text = refusal_text(judged, answers_in_json_rpc(name));
    return is_problem(text) ? text : "";
  }

 private:
  ServiceProcess& service_;
  std::string config_dir_;
  std::atomic<milliseconds> slowest_health_{milliseconds(1)};
};

struct Case {
  std::string name;
  std::string label;
  std::string bytes;
  bool must_refuse = false;
};

TEST(RouteBadInputs, EveryRouteAnswersBadPathsQueriesAndBodiesInItsOwnWords) {
  TempDir dir;
  const std::vector<ListedRoute> routes = print_routes();
  ASSERT_GE(routes.size(), 300u);

  auto started = start_isolated_service(dir.path());
  ServiceProcess& service = *started;
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const fs::path config_dir = dir.path() / "config";
  Sweep sweep(service, config_dir);
  sweep.measure_health();

  static const std::regex kParameter(R"(\{[a-z_]+\})");
  static const std::regex kMissingField("missing field `([A-Za-z0-9_]+)`");
  const auto is_body_method = [](const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
  };

  // First the requests that need no answer before them: bad path values and bad queries.
  std::vector<Case> cases;
  std::vector<const ListedRoute*> body_routes;
  for (const ListedRoute& route : routes) {
    const bool has_parameter = route.path.find('{') != std::string::npos;
    const bool takes_body = is_body_method(route.method);
    const bool acts = routes_acting_on_the_machine().contains(route.name);
    const bool reads_no_body = routes_without_a_body().contains(route.name);
    if (has_parameter) {
      for (const auto& [label, value] : bad_path_values()) {
        const std::string target = std::regex_replace(route.path, kParameter, value);
        // A route that reads no body is sent none; the others an empty object, which a route
        // of the machine must refuse for its path before reading it.
        std::optional<std::string> body;
        if (takes_body && !reads_no_body) body = "{}";
        if (acts && reads_no_body) continue;
        cases.push_back({route.name, "the path with " + label,
                         sweep.request(route.method, target, body), false});
      }
    }
    // Queries on the routes that read one: those without a body, at a path of a thing that
    // does not exist (a removal then removes nothing).
    if (!takes_body) {
      const std::string target = std::regex_replace(route.path, kParameter, "nonexistent");
      for (const auto& [label, query] : bad_queries()) {
        cases.push_back({route.name, "a query of " + label,
                         sweep.request(route.method, target + "?" + query, std::nullopt), false});
      }
    }
    if (takes_body && !reads_no_body && !has_parameter) body_routes.push_back(&route);
  }

  // Runs `cases` on a few connections at a time; the failures, one line each.
  const auto run = [&](const std::vector<Case>& batch) {
    std::vector<std::string> failures;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
      for (std::size_t i = next++; i < batch.size(); i = next++) {
        const Case& item = batch[i];
        Answer answer = sweep.exchange(item.bytes);
        std::string problem = sweep.judge(answer, item.name, item.must_refuse);
        if (!problem.empty()) {
          std::lock_guard guard(lock);
          failures.push_back(item.name + " with " + item.label + ": " + problem);
        }
      }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(worker);
    for (auto& thread : threads) thread.join();
    std::sort(failures.begin(), failures.end());
    return failures;
  };

  std::vector<std::string> failures = run(cases);
  ASSERT_FALSE(service.wait_exit(milliseconds(0))) << service.stderr_text();

  // Then the bodies. Without a body, with an empty one, and (for records with a required
  // field, which "[]" lacks) "[]": each a refusal. A record's first required field is then
  // sent values of the wrong kind; each is tried with a stray character after it first and sent
  // clean only when the reader refused the field itself, so that no body sent can be accepted.
  std::vector<Case> body_cases;
  std::vector<std::pair<const ListedRoute*, std::string>> named_fields;
  for (const ListedRoute* route : body_routes) {
    if (routes_acting_on_the_machine().contains(route->name)) {
      body_cases.push_back({route->name, "an empty body",
                            sweep.request(route->method, route->path, std::string()), true});
      continue;
    }
    // A route may read an absent body as the empty request; an empty JSON body is not one.
    body_cases.push_back(
        {route->name, "no body", sweep.request(route->method, route->path, std::nullopt), false});
    body_cases.push_back({route->name, "an empty body",
                          sweep.request(route->method, route->path, std::string()), true});
    body_cases.push_back({route->name, "an empty body without a type",
                          sweep.request(route->method, route->path, std::string(), false), false});
    Answer empty = sweep.exchange(sweep.request(route->method, route->path, std::string("{}x")));
    if (!empty.answered) {
      failures.push_back(route->name + " with {}x: " + sweep.judge(empty, route->name, true));
      continue;
    }
    const std::string text = refusal_text(empty.reply, answers_in_json_rpc(route->name));
    std::smatch missing;
    if (std::regex_search(text, missing, kMissingField)) {
      body_cases.push_back(
          {route->name, "[]", sweep.request(route->method, route->path, std::string("[]")), true});
      named_fields.emplace_back(route, missing[1]);
    }
  }
  for (const auto& [route, field] : named_fields) {
    for (const std::string& wrong : wrong_field_values()) {
      const std::string body = "{\"" + field + "\":" + wrong + "}";
      Answer tried =
          sweep.exchange(sweep.request(route->method, route->path, std::string(body + "x")));
      if (!tried.answered) {
        failures.push_back(route->name + " with " + body +
                           "x: " + sweep.judge(tried, route->name, true));
        break;
      }
      const std::string text = refusal_text(tried.reply, answers_in_json_rpc(route->name));
      if (is_problem(text) || text.find(field + ": ") == std::string::npos) continue;
      body_cases.push_back(
          {route->name, body, sweep.request(route->method, route->path, body), true});
    }
  }
  for (std::string& failure : run(body_cases)) failures.push_back(std::move(failure));

  EXPECT_GE(cases.size(), 1000u);
  EXPECT_GE(named_fields.size(), 80u);
  std::string listed;
  for (const std::string& failure : failures) listed += failure.substr(0, 400) + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " answers are wrong:\n" << listed;
  EXPECT_FALSE(service.wait_exit(milliseconds(0))) << service.stderr_text();
}

// The JSON kinds a field is tried with, to learn which one the reader takes: none of them
// names a path or a thing on the machine.
const std::vector<nlohmann::json>& field_kinds() {
  static const std::vector<nlohmann::json> kKinds = {
      "", 1, true, nlohmann::json::array(), nlohmann::json::object(), 0.5};
  return kKinds;
}

// Values beyond what a field of each kind should take: numbers out of every range, negative,
// fractional, overflowing; texts that climb, hold a NUL or are very long.
std::vector<nlohmann::json> out_of_range_values(const nlohmann::json& kind) {
  if (kind.is_number()) {
    return {-1,
            nlohmann::json(std::numeric_limits<std::int64_t>::min()),
            nlohmann::json(std::numeric_limits<std::int64_t>::max()),
            nlohmann::json(std::numeric_limits<std::uint64_t>::max()),
            1e308,
            -1e308,
            0.5};
  }
  if (kind.is_string()) {
    return {"..", std::string("a\0b", 3), std::string(100'000, 'a'), "%00", "NaN"};
  }
  return {};
}

// Names of the optional numeric fields of the request records: sizes, counts, limits, times.
const std::vector<const char*>& optional_number_names() {
  static const std::vector<const char*> kNames = {"limit",
                                                  "offset",
                                                  "size",
                                                  "port",
                                                  "count",
                                                  "page_size",
                                                  "position",
                                                  "version",
                                                  "interval_minutes",
                                                  "auto_lock_minutes",
                                                  "expires_at_ms",
                                                  "expected_updated_at_ms",
                                                  "max_downloads",
                                                  "copy_count",
                                                  "byte_size",
                                                  "ai_daily_token_limit",
                                                  "ai_monthly_token_limit",
                                                  "min_ram_gb",
                                                  "min_vram_gb",
                                                  "disk_gb",
                                                  "reward_credits",
                                                  "priority",
                                                  "width",
                                                  "height",
                                                  "x",
                                                  "y",
                                                  "quality",
                                                  "retention_days",
                                                  "timeout_ms",
                                                  "max_bytes",
                                                  "shard_count",
                                                  "seq"};
  return kNames;
}

// A record of `route` with every field its reader requires, each of a kind it takes, learnt from
// the reader's refusals of bodies that end in a stray character (so that none of them can be
// accepted); with, for each field, the kind it took. Nothing when the reader names no field.
struct LearntRecord {
  nlohmann::json record = nlohmann::json::object();
  std::vector<std::pair<std::string, nlohmann::json>> fields;
};
std::optional<LearntRecord> learn_record(Sweep& sweep, const ListedRoute& route,
                                         const std::string& target) {
  static const std::regex kMissingField("missing field `([A-Za-z0-9_]+)`");
  LearntRecord learnt;
  const auto refusal = [&](const nlohmann::json& record) {
    Answer answer = sweep.exchange(sweep.request(route.method, target, record.dump() + "x"));
    return answer.answered ? refusal_text(answer.reply, answers_in_json_rpc(route.name))
                           : std::string("problem: no answer");
  };
  for (int step = 0; step < 40; ++step) {
    const std::string text = refusal(learnt.record);
    std::smatch missing;
    if (!std::regex_search(text, missing, kMissingField)) {
      if (learnt.fields.empty()) return std::nullopt;
      return learnt;
    }
    const std::string field = missing[1];
    bool taken = false;
    for (const nlohmann::json& kind : field_kinds()) {
      nlohmann::json trial = learnt.record;
      trial[field] = kind;
      const std::string tried = refusal(trial);
      if (is_problem(tried) || tried.find(field + ": ") != std::string::npos) continue;
      learnt.record = std::move(trial);
      learnt.fields.emplace_back(field, kind);
      taken = true;
      break;
    }
    if (!taken) return std::nullopt;
  }
  return std::nullopt;
}

// Every record with required fields, made whole from the reader's refusals, then sent with one
// field at a time out of its range, with the usual optional numeric fields out of range, and
// whole at bad path values. The reader may take such a value
// (a signed number takes -1): the route then answers it without failing, hanging or ending the
// service. The service runs in a scratch working folder, so that a relative path stays in the
// scratch.
TEST(RouteBadInputs, WholeRecordsWithFieldsOutOfRangeAreAnsweredWithoutFailing) {
  TempDir dir;
  const std::vector<ListedRoute> routes = print_routes();
  ASSERT_GE(routes.size(), 300u);
  const fs::path working = dir.path() / "work" / "inner";
  fs::create_directories(working);
  auto started = start_isolated_service(dir.path(), working);
  ServiceProcess& service = *started;
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const fs::path config_dir = dir.path() / "config";
  Sweep sweep(service, config_dir);
  sweep.measure_health();

  std::vector<std::string> failures;
  std::size_t learnt_records = 0;
  std::size_t sent = 0;
  for (const ListedRoute& route : routes) {
    if (route.method != "POST" && route.method != "PUT") continue;
    if (routes_without_a_body().contains(route.name) ||
        routes_acting_on_the_machine().contains(route.name) || answers_in_json_rpc(route.name)) {
      continue;
    }
    static const std::regex kParameter(R"(\{[a-z_]+\})");
    const std::string target = std::regex_replace(route.path, kParameter, "nonexistent");
    auto learnt = learn_record(sweep, route, target);
    if (!learnt) continue;
    ++learnt_records;
    const auto send = [&](const std::string& to, const nlohmann::json& body) {
      ++sent;
      Answer answer = sweep.exchange(sweep.request(route.method, to, body.dump()));
      std::string problem = sweep.judge(answer, route.name, false);
      if (!problem.empty()) {
        failures.push_back(route.name + " at " + to.substr(0, 100) + " with " +
                           body.dump().substr(0, 200) + ": " + problem.substr(0, 300));
      }
    };
    for (const auto& [field, kind] : learnt->fields) {
      for (const nlohmann::json& value : out_of_range_values(kind)) {
        nlohmann::json body = learnt->record;
        body[field] = value;
        send(target, body);
      }
    }
    // Optional numeric fields the records hold under these names, all out of range at once.
    for (const nlohmann::json& value : out_of_range_values(1)) {
      nlohmann::json body = learnt->record;
      for (const char* name : optional_number_names()) body[name] = value;
      send(target, body);
    }
    // The whole record at the bad path values.
    if (target != route.path) {
      for (const auto& [label, value] : bad_path_values()) {
        send(std::regex_replace(route.path, kParameter, value), learnt->record);
      }
    }
    if (service.wait_exit(milliseconds(0))) {
      failures.push_back("the service ended after " + route.name + "\n" + service.stderr_text());
      break;
    }
  }
  EXPECT_GE(learnt_records, 80u);
  EXPECT_GE(sent, 300u);
  std::string listed;
  for (const std::string& failure : failures) listed += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " answers are wrong:\n" << listed;
  EXPECT_FALSE(service.wait_exit(milliseconds(0))) << service.stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
