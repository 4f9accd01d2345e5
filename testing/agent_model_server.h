#pragma once
// Test support of the agents library and the routes above it: a loopback model server speaking the
// Ollama generate call and the OpenAI chat-completions call (it echoes the prompt and adds two "- [
// ]" tasks), a work context over a vault, and a runner for the library's coroutines.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "agents/agent_work.h"

#include "auth/egress_guard.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::agents::testing {

// The answer text the fake server gives for `prompt`.
inline std::string fake_answer(const std::string& prompt) {
  return "# Kész: " + prompt + "\n- [ ] Első feladat\n- [ ] Második feladat";
}

class FakeModelServer {
 public:
  explicit FakeModelServer(std::string bind = "127.0.0.1:0",
                           daemon::http::ServerOptions options = {})
      : server_(handler(state_), std::move(bind), std::move(options)) {}

  std::string url(std::string_view host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(server_.port());
  }
  std::vector<std::string> bodies() const {
    std::lock_guard lock(state_->mutex);
    return state_->bodies;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<std::string> bodies;
  };
  static daemon::http::RequestHandler handler(std::shared_ptr<State> state) {
    return
        [state](daemon::http::Request& request) -> boost::asio::awaitable<daemon::http::Response> {
          auto body = co_await request.body();
          const std::string text = body ? std::string(*body) : "";
          {
            std::lock_guard lock(state->mutex);
            state->bodies.push_back(text);
          }
          auto tree = nlohmann::json::parse(text, nullptr, false);
          if (request.path() == "/api/tags") {
            co_return daemon::http::json_text_response(
                R"({"models":[{"name":"llama3.2:latest"},{"size":1},{"name":"qwen2.5:7b"}]})");
          }
          if (request.path() == "/v1/models") {
            co_return daemon::http::json_text_response(
                R"({"data":[{"id":"mlx-community/Qwen2.5-7B"}]})");
          }
          if (request.path() == "/api/generate") {
            co_return daemon::http::json_text_response(
                nlohmann::json{{"response", fake_answer(tree.value("prompt", ""))}}.dump());
          }
          if (request.path() == "/v1/chat/completions") {
            const std::string prompt = tree["messages"][0].value("content", "");
            co_return daemon::http::json_text_response(
                nlohmann::json{{"choices", {{{"message", {{"content", fake_answer(prompt)}}}}}}}
                    .dump());
          }
          co_return daemon::http::json_text_response(R"({"error":"no"})", 404);
        };
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
  varmello::testing::LoopbackServer server_;
};

inline std::shared_ptr<const auth::EgressGuard> guard_in_mode(std::string mode) {
  return std::make_shared<const auth::EgressGuard>(auth::EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", std::move(mode)}})});
}

// Runs `task` to its end on a fresh io_context of the calling thread.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return future.get();
}

}  // namespace varmello::agents::testing
