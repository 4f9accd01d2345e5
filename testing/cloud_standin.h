#pragma once
// For tests: a stand-in of the maker's cloud service on an ephemeral loopback port, speaking
// what the program's cloud clients send. Each account (named by its bearer token) has
//
// - one profile document at "/api/v1/vurad-sync": GET answers it with an "etag" header (404
//   when none is stored); PUT stores the body and answers 200 with the new "etag". A PUT with
//   "If-Match" stores only when the value equals the current etag byte for byte ("*" matches
//   any stored document); otherwise 412 Precondition Failed and nothing changes (also when no
//   document is stored yet). A PUT with "If-None-Match: *" (or the current etag) stores only
//   when no such document is stored, else 412. Etags are quoted texts ("\"3\"") that change on
//   every write.
// - a blob store at "/api/v1/vurad-sync/file": PUT "?key=K&tier=T" stores the body under K
//   (the tier from the query, else from "x-quendrial-security-tier"); GET "?key=K" answers the
//   bytes (404 when missing); GET "?prefix=P" lists every key that begins with the text P as
//   {"files": [{"key", "name", "size", "lastModified", "etag"}]} sorted by key; DELETE "?key=K"
//   removes it (204, or 404).
//
// Every request is recorded (method, target, headers, body) for the test to inspect, and the
// test can make the next requests to a path fail with a status of its choice, or act just
// before one is served.
//
//   CloudStandin cloud;
//   cloud.add_account("token-a", "sub-a");
//   profile.cloud_endpoint_url = cloud.profile_url();
//   ... push ...
//   auto stored = cloud.profile_document("sub-a");

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/http/response.h"

namespace varmello::testing {

class LoopbackServer;

class CloudStandin {
 public:
  static constexpr std::string_view kProfilePath = "/api/v1/vurad-sync";
  static constexpr std::string_view kFilePath = "/api/v1/vurad-sync/file";

  // How bearer tokens map to accounts.
  enum class TokenCheck {
    // Only tokens given to add_account are accepted; others are answered 401.
    registered_only,
    // Any non-empty token is accepted; its account id is the token text itself.
    token_is_account,
  };

  explicit CloudStandin(TokenCheck check = TokenCheck::registered_only);
  ~CloudStandin();
  CloudStandin(const CloudStandin&) = delete;
  CloudStandin& operator=(const CloudStandin&) = delete;

  // "http://127.0.0.1:PORT" (no trailing "/").
  std::string base_url() const;
  // base_url() followed by kProfilePath.
  std::string profile_url() const;

  void add_account(std::string token, std::string account);

  struct StoredDocument {
    std::string body;
    std::string etag;  // with its quotes, as sent in the "etag" header
  };
  std::optional<StoredDocument> profile_document(std::string_view account) const;
  // Stores a document as a PUT without If-Match would; returns its etag.
  std::string set_profile_document(std::string_view account, std::string body);

  struct StoredBlob {
    std::string key;
    std::string tier;
    std::string bytes;
    std::string etag;
    std::string last_modified;  // RFC 3339 text of the write
  };
  std::optional<StoredBlob> blob(std::string_view account, std::string_view key) const;
  // Every blob of the account, by key.
  std::vector<StoredBlob> blobs(std::string_view account) const;
  void set_blob(std::string_view account, std::string key, std::string tier, std::string bytes);

  struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as received
    std::string path;
    daemon::http::Headers headers;
    std::string body;
    std::optional<std::string_view> header(std::string_view name) const {
      return daemon::http::find_header(headers, name);
    }
  };
  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  // How many requests with this method and path (without query) arrived.
  int count(std::string_view method, std::string_view path) const;

  // The next `times` requests with this method and path are answered `status` with `body` and
  // `headers` (recorded, but not served).
  void fail_next(std::string method, std::string path, unsigned status, std::string body = {},
                 int times = 1, daemon::http::Headers headers = {});

  // Runs `action` once, when the next request with this method and path arrives, before it is
  // served: what happens on the machine while the answer is on its way.
  void before_next(std::string method, std::string path, std::function<void()> action);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace varmello::testing
