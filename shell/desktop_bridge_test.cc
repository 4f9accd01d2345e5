// The desktop program's bridge under an Xvfb of its own, driven through WebKitWebDriver: framed
// and navigated-away content never reaches it, and messages that do not read are refused while
// the program runs on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/desktop_program_test_fixture.h"

namespace varmello::shell {
namespace {

using desktop_testing::DesktopProgramTest;
using desktop_testing::ForeignPageServer;
using desktop_testing::read_text;
using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(DesktopProgramTest, FramedAndNavigatedAwayContentNeverReachesTheBridge) {
  ForeignPageServer foreign;
  json report = report_of_framed(foreign);
  ASSERT_TRUE(report.is_string()) << report.dump();
  json seen = json::parse(report.get<std::string>());
  EXPECT_EQ(seen["shell"], "undefined") << seen.dump();
  // The frame may see the message channel itself, but nothing it sends gets an answer.
  if (seen["handler"] != "undefined") {
    EXPECT_EQ(seen["answers"].size(), 3u) << seen.dump();
  }
  for (const auto& answer : seen.value("answers", json::array())) {
    EXPECT_TRUE(answer.is_string() && answer.get<std::string>().starts_with("refused"))
        << seen.dump();
  }

  // A navigation of the top frame elsewhere is stopped and the interface comes back, with the
  // bridge still answering.
  int requests_before = foreign.requests();
  run("location.href = '" + foreign.url() + "?top'; return 1;");
  EXPECT_TRUE(base::testing::eventually([&] { return foreign.requests() > requests_before; }, 10s));
  EXPECT_TRUE(base::testing::eventually(
      [&] { return current_url() == "quendrial://localhost/index.html"; }, 10s));
  json again;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        again = run_async(
            "const done = arguments[0]; const s = window.__QUENDRIAL_SHELL__;"
            "if (!s) { done('no bridge'); return; }"
            "s.invoke('get_global_shortcuts').then(done, e => done(String(e)));");
        return again.is_object();
      },
      10s))
      << again.dump();
}

// A bridge message nested a million levels deep: two megabytes of brackets, as any frame of the
// window may post them.
constexpr std::string_view kDeepMessageScript = R"(
      const depth = 1000000;
      const deep = '{"secret":' + "[".repeat(depth) + "]".repeat(depth) + "}";
      const refusal = (error) =>
        "refused: " + (error && error.message !== undefined ? error.message : String(error));
      const post = async (handler, text) => {
        try { return await handler.postMessage(text); }
        catch (error) { return refusal(error); }
      };
    )";

TEST_F(DesktopProgramTest, BridgeMessagesThatDoNotReadAreRefusedAndTheProgramRunsOn) {
  // A framed page of another origin posts the deep message.
  ForeignPageServer foreign(std::string(kDeepMessageScript) + R"(
      (async () => {
        const handler = window.webkit && window.webkit.messageHandlers &&
                        window.webkit.messageHandlers.quendrial;
        const report = { handler: typeof handler, answers: [] };
        if (handler) report.answers.push(await post(handler, deep));
        parent.postMessage(JSON.stringify(report), "*");
      })();)");
  json framed = report_of_framed(foreign);
  ASSERT_TRUE(framed.is_string()) << framed.dump() << read_text(root_ / "driver.log");
  json seen = json::parse(framed.get<std::string>(), nullptr, false);
  ASSERT_TRUE(seen.is_object()) << framed.dump();
  for (const auto& answer : seen.value("answers", json::array())) {
    EXPECT_EQ(answer, "refused: Command access denied") << seen.dump();
  }

  // The same message from the window's own page, and the page's own secret with a kind that
  // is no text (the bridge's message built as usual, then changed before it is sent).
  json own =
      run_async(std::string(kDeepMessageScript) +
                "const done = arguments[0]; const out = {};"
                "(async () => {"
                "  out.deep = await post(window.webkit.messageHandlers.quendrial, deep);"
                "  const original = JSON.stringify;"
                "  JSON.stringify = (value, ...rest) => {"
                "    JSON.stringify = original;"
                "    return original(Object.assign({}, value, { kind: 5 }), ...rest);"
                "  };"
                "  out.mistyped = await window.__QUENDRIAL_SHELL__.invoke('get_global_shortcuts')"
                "      .then(() => 'answered', refusal);"
                "  done(out);"
                "})();");
  ASSERT_TRUE(own.is_object()) << own.dump() << read_text(root_ / "driver.log");
  EXPECT_EQ(own["deep"], "refused: Command access denied");
  EXPECT_EQ(own["mistyped"], "refused: Malformed bridge message");

  // The program is still there, and its bridge answers.
  json again = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_global_shortcuts').then("
      "    () => done('answered'), e => done(String(e)));");
  EXPECT_EQ(again, "answered") << again.dump();
}

}  // namespace
}  // namespace varmello::shell
