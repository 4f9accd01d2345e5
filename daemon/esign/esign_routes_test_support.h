#pragma once
// The e-signature routes' fixture: the service's route table over a temporary configuration, a
// loopback server that captures what a connector channel posts, and helpers that make a PDF, an
// envelope and the channels, and run a program.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "sign/minimal_pdf.h"
#include "testing/loopback_server.h"

namespace varmello::daemon::testing {

class EsignRoutesTest : public ::testing::Test {
 protected:
  nlohmann::json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  std::vector<std::string> captured() {
    std::lock_guard lock(mutex_);
    return captured_;
  }
  std::string make_pdf(std::string_view name, std::vector<std::string> lines) {
    const std::filesystem::path path = config_.path() / name;
    EXPECT_TRUE(base::write_file_atomic(path, sign::build_minimal_pdf("Contract", lines)));
    return path.string();
  }
  // A draft envelope over a one-page PDF, with one signer.
  nlohmann::json lease_envelope() {
    return ok_json(
        api_.post("/api/tessorin/envelopes",
                  {{"title", "Lease"},
                   {"source_uri", make_pdf("lease.pdf", {"Rent: 500"})},
                   {"source_file_name", "lease.pdf"},
                   {"signers", {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}}}}}));
  }
  std::string webhook_channel() {
    auto created =
        ok_json(api_.post("/api/connect/channels", {{"name", "Capture"},
                                                    {"provider", "webhook"},
                                                    {"auth_mode", "none"},
                                                    {"endpoint_url", capture_.url("/in")}}));
    return created["channel"]["id"];
  }
  // An e-mail channel that posts its messages, attachments included, to the capture server.
  std::string mailgun_channel() {
    auto created =
        ok_json(api_.post("/api/connect/channels", {{"name", "Mail"},
                                                    {"provider", "email"},
                                                    {"auth_mode", "mailgun_api"},
                                                    {"endpoint_url", capture_.url("/mg")},
                                                    {"config_json", R"({"mailgun_domain":"mg.x"})"},
                                                    {"secret_value", "key-1"}}));
    return created["channel"]["id"];
  }
  std::filesystem::path store_dir() { return api_.state().workspaces_dir; }
  base::ProcessOutput run(std::string program, std::vector<std::string> args,
                          std::optional<std::filesystem::path> dir = std::nullopt) {
    base::ProcessRequest request{.program = std::move(program), .args = std::move(args)};
    request.working_dir = std::move(dir);
    auto output = base::run_process(request);
    EXPECT_TRUE(output) << output.error();
    return output ? *output : base::ProcessOutput{};
  }

  std::mutex mutex_;
  std::vector<std::string> captured_;
  varmello::testing::LoopbackServer capture_{
      [this](http::Request& request) -> boost::asio::awaitable<http::Response> {
        auto body = co_await request.body();
        std::lock_guard lock(mutex_);
        captured_.push_back(body ? std::string(*body) : std::string());
        co_return http::json_text_response("{}");
      }};
  varmello::base::testing::TempDir config_;
  RouteHarness api_{config_.path()};
};

}  // namespace varmello::daemon::testing
