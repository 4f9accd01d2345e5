/*
 * Lets a test script HTTP answers by path and afterwards inspect what was requested. A request is
 * counted and its body kept under the mutex before the responder is looked up, so paths without an
 * answer show up in the records too. The responder itself runs after the lock is released, and its
 * delay is waited out before the response is built. The fixture points its config at the port the
 * server actually got, so its tests register their answers under paths such as /token and /jwks.
 */
#pragma once
// A stand-in for the provider's endpoints (a plain loopback server answering what the test sets)
// and the login service's fixture with every endpoint fixed on it.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "auth/service_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::auth::testing {

using daemon::http::Request;
using daemon::http::Response;

// A provider stand-in: one answer per path, set by the test; counts requests and keeps bodies.
class StubProvider {
 public:
  struct Answer {
    unsigned status = 200;
    std::string body;
    // Holds back the response, not the record: the request is already counted while this runs.
    std::chrono::milliseconds delay{0};
  };
  using Responder = std::function<Answer(const std::string& body)>;

  StubProvider() : server_([this](Request& request) { return handle(request); }) {}

  std::string issuer() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // Replaces an earlier responder for the path; a request that has already copied the old one
  // still finishes with it.
  void on(const std::string& path, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[path] = std::move(responder);
  }
  void answer(const std::string& path, unsigned status, std::string body) {
    on(path, [status, body](const std::string&) { return Answer{status, body}; });
  }
  // Not const, because operator[] inserts a zero for a path that was never requested.
  int count(const std::string& path) {
    std::lock_guard lock(mutex_);
    return counts_[path];
  }
  std::vector<std::string> bodies(const std::string& path) {
    std::lock_guard lock(mutex_);
    return bodies_[path];
  }

 private:
  boost::asio::awaitable<Response> handle(Request& request) {
    auto body = co_await request.body();
    std::string path(request.path());
    // Copied out so that it runs without the lock: a responder may then call on() or count()
    // without deadlocking, and the mutex is not held across a co_await.
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      ++counts_[path];
      // A body that could not be read is kept as an empty string, so count() and the size of
      // bodies() agree.
      bodies_[path].push_back(body ? std::string(*body) : "");
      auto found = responders_.find(path);
      if (found != responders_.end()) responder = found->second;
    }
    if (!responder) co_return daemon::http::text_response(404, "no such path");
    Answer answer = responder(body ? std::string(*body) : "");
    if (answer.delay.count() > 0) {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, answer.delay);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    Response response = daemon::http::text_response(answer.status, answer.body);
    response.set_header("content-type", "application/json");
    co_return response;
  }

  std::mutex mutex_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::vector<std::string>> bodies_;
  // Declared last, so it is built after the maps and mutex that handle() uses and destroyed before
  // them.
  varmello::testing::LoopbackServer server_;
};

class StubServiceTest : public testing::ServiceTest {
 protected:
  // Settings with every endpoint fixed on the stand-in: no discovery request is made.
  vault::QuendrialAuthConfig fixed_config(const std::string& client_id = "desktop") {
    auto config = config_for(stub_.issuer(), client_id);
    config.custom_endpoints =
        vault::OidcEndpointsOverride{.authorization_endpoint = stub_.issuer() + "/auth",
                                     .token_endpoint = stub_.issuer() + "/token",
                                     .userinfo_endpoint = "",
                                     .jwks_uri = stub_.issuer() + "/jwks",
                                     .revocation_endpoint = "",
                                     .end_session_endpoint = ""};
    return config;
  }

  StubProvider stub_;
};

}  // namespace varmello::auth::testing
