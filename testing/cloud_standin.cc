/*
 * Answers profile-document and file requests from memory over a loopback server, with planned
 * failures and hooks for tests. The handler reads a request's body, runs a waiting action if there
 * is one, and calls serve, which records the request, looks for a planned failure, maps the bearer
 * token to an account and passes on to the profile or file handler. The public methods take the
 * same mutex as serve to seed or inspect the shared State, so a test can use them while the server
 * runs.
 */
#include "testing/cloud_standin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

#include "base/clock.h"
#include "daemon/http/form.h"
#include "testing/loopback_server.h"

namespace varmello::testing {

namespace http = daemon::http;

// Held through a shared_ptr by both the CloudStandin and the server's handler. The mutex guards
// the fields below it; check is set before the server is created and is just read afterwards.
struct CloudStandin::State {
  struct Failure {
    std::string method;
    std::string path;
    unsigned status;
    std::string body;
    // Requests still to be answered with this failure; a start value of 1 or less gives one.
    int times;
    http::Headers headers;
  };
  struct Action {
    std::string method;
    std::string path;
    std::function<void()> run;
  };
  struct Account {
    std::optional<StoredDocument> document;
    std::map<std::string, StoredBlob, std::less<>> blobs;
  };

  TokenCheck check;
  mutable std::mutex mutex;
  // Several tokens may lead to one account. std::less<> allows lookup by string_view without
  // building a string.
  std::map<std::string, std::string, std::less<>> accounts_by_token;
  std::map<std::string, Account, std::less<>> accounts;
  std::vector<RecordedRequest> requests;
  std::vector<Failure> failures;
  std::vector<Action> actions;
  // One counter for the documents and blobs of all accounts, so storing the same bytes again still
  // gives a new etag. The first is "1", quotes included.
  std::uint64_t generation = 0;

  // The action waiting for this request, taken off the list.
  std::function<void()> take_action(std::string_view method, std::string_view path) {
    // The lock ends with this method, before the caller runs the action. An action can therefore
    // call the public methods, which take this same non-recursive mutex.
    std::lock_guard lock(mutex);
    for (auto action = actions.begin(); action != actions.end(); ++action) {
      if (action->method != method || action->path != path) continue;
      // Moved out before erase destroys the entry. The first match wins, so actions for one method
      // and path run in the order they were added, one per request.
      auto run = std::move(action->run);
      actions.erase(action);
      return run;
    }
    return {};
  }

  // Under the lock.
  std::string next_etag() { return "\"" + std::to_string(++generation) + "\""; }
  // Creates the account on first use. Map nodes do not move, so the reference stays valid when
  // other accounts are added.
  Account& account(std::string_view id) {
    auto found = accounts.find(id);
    if (found == accounts.end()) found = accounts.emplace(std::string(id), Account{}).first;
    return found->second;
  }
  std::string store_document(std::string_view id, std::string body) {
    auto etag = next_etag();
    account(id).document = StoredDocument{std::move(body), etag};
    return etag;
  }
  void store_blob(std::string_view id, std::string key, std::string tier, std::string bytes) {
    // The key is copied here because the next statement moves it into the map. Storing under an
    // existing key replaces the whole blob, with a new etag and time.
    StoredBlob blob{key, std::move(tier), std::move(bytes), next_etag(), now_text()};
    account(id).blobs.insert_or_assign(std::move(key), std::move(blob));
  }
  static std::string now_text() {
    std::time_t seconds = static_cast<std::time_t>(base::unix_ms() / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
  }
};

namespace {

http::Response json_error(unsigned status, std::string message) {
  return http::json_text_response(nlohmann::json{{"error", std::move(message)}}.dump(), status);
}

std::optional<std::string> query_value(const http::Request& request, std::string_view name) {
  // When a name occurs twice the first value wins. An absent name gives none, which callers tell
  // apart from an empty value.
  for (auto& pair : http::parse_form_urlencoded(request.query().value_or(""))) {
    if (pair.key == name) return pair.value;
  }
  return std::nullopt;
}

http::Response with_etag(http::Response response, const std::string& etag) {
  response.set_header("etag", etag);
  return response;
}

http::Response serve_profile(CloudStandin::State& state, std::string_view account,
                             const http::Request& request, std::string body) {
  auto& stored = state.account(account).document;
  if (request.method() == http::Method::get) {
    if (!stored) return json_error(404, "no profile document stored");
    return with_etag(http::json_text_response(stored->body), stored->etag);
  }
  if (request.method() != http::Method::put) return json_error(405, "method not allowed");
  if (auto if_match = request.header("if-match")) {
    // If-Match fails when nothing is stored, even for "*". Otherwise the text must equal the
    // current etag: with "2" stored, a client still holding "1" gets 412 and the document stays as
    // it was.
    bool matches = stored && (*if_match == "*" || *if_match == stored->etag);
    if (!matches) return json_error(412, "etag does not match the stored document");
  }
  // With nothing stored this check passes, so If-None-Match with "*" means "create, but do not
  // overwrite".
  if (auto if_none_match = request.header("if-none-match"); if_none_match && stored) {
    if (*if_none_match == "*" || *if_none_match == stored->etag) {
      return json_error(412, "a profile document is already stored");
    }
  }
  auto etag = state.store_document(account, std::move(body));
  return with_etag(http::json_text_response(nlohmann::json{{"ok", true}}.dump()), etag);
}

http::Response list_blobs(const CloudStandin::State::Account& account, std::string_view prefix) {
  auto files = nlohmann::json::array();
  // The map is ordered, so files are listed by key. An empty prefix matches every key.
  for (auto& [key, blob] : account.blobs) {
    if (!key.starts_with(prefix)) continue;
    // The key "docs/a/b.txt" gets the name "b.txt"; a key without a slash is its own name.
    auto slash = key.rfind('/');
    files.push_back({{"key", key},
                     {"name", slash == std::string::npos ? key : key.substr(slash + 1)},
                     {"size", blob.bytes.size()},
                     {"lastModified", blob.last_modified},
                     {"etag", blob.etag}});
  }
  return http::json_text_response(nlohmann::json{{"files", std::move(files)}}.dump());
}

http::Response serve_file(CloudStandin::State& state, std::string_view account_id,
                          const http::Request& request, std::string body) {
  auto key = query_value(request, "key");
  auto& account = state.account(account_id);
  // GET without a key is a listing and needs a prefix, which may be empty. A key that is given
  // must not be empty, whatever the method.
  if (request.method() == http::Method::get && !key) {
    auto prefix = query_value(request, "prefix");
    if (!prefix) return json_error(400, "key or prefix required");
    return list_blobs(account, *prefix);
  }
  if (!key || key->empty()) return json_error(400, "key required");
  switch (request.method()) {
    case http::Method::put: {
      auto tier = query_value(request, "tier");
      // The query parameter wins, even when empty; the header is read when the parameter is
      // absent, and with neither the tier is empty.
      if (!tier) tier = std::string(request.header("x-quendrial-security-tier").value_or(""));
      state.store_blob(account_id, *key, std::move(*tier), std::move(body));
      return with_etag(http::json_text_response(nlohmann::json{{"ok", true}}.dump()),
                       account.blobs.at(*key).etag);
    }
    case http::Method::get: {
      auto found = account.blobs.find(*key);
      if (found == account.blobs.end()) return json_error(404, "no such key");
      return with_etag(http::bytes_response("application/octet-stream", found->second.bytes),
                       found->second.etag);
    }
    case http::Method::delete_: {
      if (account.blobs.erase(*key) == 0) return json_error(404, "no such key");
      return http::empty_response(204);
    }
    default:
      return json_error(405, "method not allowed");
  }
}

// Holds the lock to the end, so an etag check and the write after it are one step as seen by other
// requests and by the test. Nothing called from here may lock the mutex again.
http::Response serve(CloudStandin::State& state, const http::Request& request, std::string body) {
  std::lock_guard lock(state.mutex);
  // Recorded first, so requests that end in a planned failure or a 401 are counted too. The body
  // is copied, since a handler takes it over later.
  state.requests.push_back({std::string(request.method_name()), std::string(request.target()),
                            std::string(request.path()), request.headers(), body});
  // Planned failures come before the token check, so they also answer requests without a valid
  // token.
  for (auto failure = state.failures.begin(); failure != state.failures.end(); ++failure) {
    if (failure->method != request.method_name() || failure->path != request.path()) continue;
    http::Response answer = http::text_response(failure->status, failure->body);
    for (const auto& [name, value] : failure->headers) answer.add_header(name, value);
    // With times 2, the first request leaves 1 and keeps the entry; the second reaches 0 and drops
    // it. The answer is built before this because erase destroys the entry.
    if (--failure->times <= 0) state.failures.erase(failure);
    return answer;
  }

  auto authorization = request.header("authorization").value_or("");
  constexpr std::string_view kBearer = "Bearer ";
  if (!authorization.starts_with(kBearer)) return json_error(401, "bearer token required");
  auto token = authorization.substr(kBearer.size());
  std::string account;
  // A registered token wins whatever check says. Under token_is_account, an unregistered token
  // "anna" opens the account "anna".
  if (auto found = state.accounts_by_token.find(token); found != state.accounts_by_token.end()) {
    account = found->second;
  } else if (state.check == CloudStandin::TokenCheck::token_is_account && !token.empty()) {
    account = std::string(token);
  } else {
    return json_error(401, "unknown token");
  }

  if (request.path() == CloudStandin::kProfilePath) {
    return serve_profile(state, account, request, std::move(body));
  }
  if (request.path() == CloudStandin::kFilePath) {
    return serve_file(state, account, request, std::move(body));
  }
  return json_error(404, "not found");
}

}  // namespace

CloudStandin::CloudStandin(TokenCheck check) : state_(std::make_shared<State>()) {
  state_->check = check;
  server_ = std::make_unique<LoopbackServer>(
      [state = state_](http::Request& request) -> boost::asio::awaitable<http::Response> {
        // The limit of 256 MiB has to be set before the body is read. A request whose body is
        // refused gets 413 without being recorded or using up an action.
        request.set_body_limit(256 * 1024 * 1024);
        auto body = co_await request.body();
        if (!body) co_return json_error(413, "body refused");
        // Runs after the body has arrived but before serve looks at the stored data, so an action
        // that stores a new document can make this very request's If-Match fail.
        if (auto action = state->take_action(request.method_name(), request.path())) action();
        co_return serve(*state, request, std::string(*body));
      });
}

CloudStandin::~CloudStandin() = default;

std::string CloudStandin::base_url() const { return server_->url(""); }

std::string CloudStandin::profile_url() const { return server_->url(kProfilePath); }

void CloudStandin::add_account(std::string token, std::string account) {
  std::lock_guard lock(state_->mutex);
  state_->accounts_by_token.insert_or_assign(std::move(token), std::move(account));
}

std::optional<CloudStandin::StoredDocument> CloudStandin::profile_document(
    std::string_view account) const {
  std::lock_guard lock(state_->mutex);
  // Uses find and not State::account, so that looking does not create the account.
  auto found = state_->accounts.find(account);
  if (found == state_->accounts.end()) return std::nullopt;
  return found->second.document;
}

std::string CloudStandin::set_profile_document(std::string_view account, std::string body) {
  std::lock_guard lock(state_->mutex);
  // Bypasses the If-Match and If-None-Match checks of a PUT, but gives a new etag just as one
  // does.
  return state_->store_document(account, std::move(body));
}

std::optional<CloudStandin::StoredBlob> CloudStandin::blob(std::string_view account,
                                                           std::string_view key) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(account);
  if (found == state_->accounts.end()) return std::nullopt;
  auto blob = found->second.blobs.find(key);
  if (blob == found->second.blobs.end()) return std::nullopt;
  return blob->second;
}

std::vector<CloudStandin::StoredBlob> CloudStandin::blobs(std::string_view account) const {
  std::lock_guard lock(state_->mutex);
  std::vector<StoredBlob> all;
  auto found = state_->accounts.find(account);
  if (found == state_->accounts.end()) return all;
  // Copies the blobs, so the result stays usable after the lock is released and the store changes.
  for (auto& [key, blob] : found->second.blobs) all.push_back(blob);
  return all;
}

void CloudStandin::set_blob(std::string_view account, std::string key, std::string tier,
                            std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->store_blob(account, std::move(key), std::move(tier), std::move(bytes));
}

std::vector<CloudStandin::RecordedRequest> CloudStandin::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int CloudStandin::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  // Compares the path without its query, so file requests for different keys count together.
  return static_cast<int>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                        [&](const RecordedRequest& request) {
                                          return request.method == method && request.path == path;
                                        }));
}

void CloudStandin::fail_next(std::string method, std::string path, unsigned status,
                             std::string body, int times, http::Headers headers) {
  std::lock_guard lock(state_->mutex);
  // Entries are matched in the order added: a second failure for the same method and path takes
  // effect once the first is used up.
  state_->failures.push_back(
      {std::move(method), std::move(path), status, std::move(body), times, std::move(headers)});
}

void CloudStandin::before_next(std::string method, std::string path, std::function<void()> action) {
  std::lock_guard lock(state_->mutex);
  // The action runs once, inside the handling of the matching request, which is not answered until
  // the action returns.
  state_->actions.push_back({std::move(method), std::move(path), std::move(action)});
}

}  // namespace varmello::testing
