#pragma once
// A local model server speaking the Ollama generate API on a loopback port, for the tests of
// the local model calls and of the run.

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::anonymise::testing {

// A local model server speaking the Ollama API on a loopback port: "/api/tags" lists two
// models, and "/api/generate" answers with the status and body the test set (one for requests
// with images, one for the others); every generate request it got is kept.
class FakeOllama {
 public:
  FakeOllama() : server_(handler(state_)) {}
  std::string url() const { return server_.url(""); }
  // The answer to requests without images (`vision` false) or with them.
  void answer(unsigned status, std::string body, bool vision = false) {
    std::lock_guard lock(state_->mutex);
    (vision ? state_->vision : state_->text) = {status, std::move(body)};
  }
  // A 200 answer whose `response` member is `text`, for both kinds of request.
  void respond(std::string_view text) {
    answer(200, generate_answer(text), false);
    answer(200, generate_answer(text), true);
  }
  // The body of "/api/tags" from now on.
  void list(std::string tags) {
    std::lock_guard lock(state_->mutex);
    state_->tags = std::move(tags);
  }
  static std::string generate_answer(std::string_view text) {
    return nlohmann::json{{"model", "m"}, {"response", text}, {"done", true}}.dump();
  }
  std::vector<std::pair<std::string, std::string>> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::pair<unsigned, std::string> text{200, R"({"response":"[]"})"};
    std::pair<unsigned, std::string> vision{200, R"({"response":"{}"})"};
    // The model list of "/api/tags".
    std::string tags = R"({"models":[{"name":"qwen2.5:3b"},{"name":"llava:7b"}]})";
    std::vector<std::pair<std::string, std::string>> requests;
  };
  static daemon::http::RequestHandler handler(std::shared_ptr<State> state) {
    return
        [state](daemon::http::Request& request) -> boost::asio::awaitable<daemon::http::Response> {
          request.set_body_limit(64u << 20);
          auto body = co_await request.body();
          std::lock_guard lock(state->mutex);
          std::string text = body ? std::string(*body) : std::string("<refused>");
          if (request.path() == "/api/tags")
            co_return daemon::http::json_text_response(state->tags);
          const auto& [status, answer] =
              text.find("\"images\"") != std::string::npos ? state->vision : state->text;
          state->requests.emplace_back(std::string(request.path()), std::move(text));
          co_return daemon::http::json_text_response(answer, status);
        };
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
  varmello::testing::LoopbackServer server_;
};

}  // namespace varmello::anonymise::testing
