// The model sandbox policy file and the verdict on one model's weights.

#include "agents/model_sandbox.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/sandbox_test_support.h"

namespace varmello::agents {
namespace {

// Pins how format, address and policy combine into a verdict. A recognised format settles it, so
// "diffusers" stays safe even with an x.bin address, and the spelling "GGUF " still counts as
// gguf. Turning `block` off moves a pickle to "container_required", not to safe, and the container
// tier asks for a container even for gguf.
TEST(ModelSandboxVerdict, FormatFirstThenTheDownloadAddress) {
  struct Case {
    std::string format, url;
    bool block = true;
    std::string tier = "os_sandbox";
    std::string verdict;
  };
  // The escape rows turn on what the path ends in after decoding: "model.p%74" becomes "model.pt"
  // and is blocked, "model.pt%2Ejson" becomes "model.pt.json" and is safe, and "%zz" is no valid
  // escape, so that name does not end in ".pt".
  const Case cases[] = {
      {"GGUF ", "", true, "os_sandbox", "safe_tier1"},
      {"pickle", "", true, "os_sandbox", "blocked_pickle"},
      {"", "https://h.example/model.PT?download=1", true, "os_sandbox", "blocked_pickle"},
      {"", " https://h.example/model.pth ", true, "os_sandbox", "blocked_pickle"},
      // A fragment never reaches the server: the file fetched is still the pickle.
      {"", "https://h.example/model.pt#main", true, "os_sandbox", "blocked_pickle"},
      {"", "https://h.example/model.ckpt?x=1#y", true, "os_sandbox", "blocked_pickle"},
      {"", "https://h.example/model.bin#", false, "os_sandbox", "container_required"},
      {"", "https://h.example/page#model.pt.html", true, "os_sandbox", "safe_tier1"},
      // The server decodes escapes in the path: these fetch the pickles "model.pt" and
      // "model.pkl" as surely as the plain names do.
      {"", "https://h.example/model.p%74", true, "os_sandbox", "blocked_pickle"},
      {"", "https://h.example/model%2EPKL?download=1", true, "os_sandbox", "blocked_pickle"},
      {"", "https://h.example/model.c%6Bpt#x", false, "os_sandbox", "container_required"},
      {"", "https://h.example/model.pt%2Ejson", true, "os_sandbox", "safe_tier1"},
      {"", "https://h.example/model.pt%zz", true, "os_sandbox", "safe_tier1"},
      {"", "https://h.example/config.bin.json", true, "os_sandbox", "safe_tier1"},
      {"diffusers", "https://h.example/x.bin", true, "os_sandbox", "safe_tier1"},
      {"pt", "", false, "os_sandbox", "container_required"},
      {"gguf", "", true, "container", "container_required"},
      {"weird", "https://h.example/weights", true, "direct", "safe_tier1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.url + " " + c.tier);
    const ModelSandboxPolicyDto policy{.tier = c.tier, .block_unsafe_pickle_weights = c.block};
    EXPECT_EQ(evaluate_model_sandbox_verdict(c.format, c.url, policy), c.verdict);
  }
}

// Loading and saving treat a bad tier differently: load falls back to the default without an
// error, save refuses it. Percentages out of range are clamped by both.
TEST(ModelSandboxPolicy, LoadClampsAndSaveRefusesUnknownTiers) {
  base::testing::TempDir config;
  EXPECT_EQ(load_model_sandbox_policy(config.path()), ModelSandboxPolicyDto{});

  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the load below reads the file.
  std::ofstream(config.path() / kSandboxPolicyFile)
      << R"({"tier":"vm","max_ram_pct":5,"max_vram_pct":300})";
  const ModelSandboxPolicyDto read = load_model_sandbox_policy(config.path());
  EXPECT_EQ(read.tier, "os_sandbox");
  EXPECT_EQ(read.max_ram_pct, 25u);
  EXPECT_EQ(read.max_vram_pct, 95u);
  // The key is absent from the JSON above, so the member default stays.
  EXPECT_TRUE(read.block_unsafe_pickle_weights);

  // Tiers are matched exactly on save: neither case nor a leading space is forgiven, and an empty
  // tier is refused, not replaced by the default.
  for (std::string tier : {"Container", " container", ""}) {
    SCOPED_TRACE(tier);
    auto refused = save_model_sandbox_policy(config.path(), {.tier = tier});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Érvénytelen sandbox szint: " + tier);
  }
  auto saved = save_model_sandbox_policy(config.path(), {.tier = "container", .max_ram_pct = 10});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->max_ram_pct, 25u);
  const ModelSandboxPolicyDto stored = load_model_sandbox_policy(config.path());
  EXPECT_EQ(stored.tier, "container");
  EXPECT_EQ(stored.max_ram_pct, 25u);
}

TEST(ModelSandboxStatus, ThePreviewNamesTheEngineFound) {
  base::testing::TempDir config;
  // Builds a lookup that knows a single program. The inner lambda copies `name`, because it
  // outlives the call that made it.
  const auto only = [](std::string name) {
    return [name](std::string_view asked) -> std::optional<std::filesystem::path> {
      if (asked == name) return std::filesystem::path("/usr/bin") / name;
      return std::nullopt;
    };
  };
  // The last row finds neither engine: both flags are false, yet the preview still shows a docker
  // command.
  for (const auto& [found, engine, podman, docker] :
       {std::tuple{std::string("podman"), "podman", true, false},
        std::tuple{std::string("docker"), "docker", false, true},
        std::tuple{std::string("none"), "docker", false, false}}) {
    SCOPED_TRACE(found);
    auto status = build_model_sandbox_status(config.path(), only(found));
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->container_command_preview.starts_with(std::string(engine) + " run --rm"));
    EXPECT_EQ(status->podman_available, podman);
    EXPECT_EQ(status->docker_available, docker);
    EXPECT_EQ(status->recommended_tier, "os_sandbox");
    EXPECT_FALSE(status->wsl2_detected);
    EXPECT_EQ(status->safe_formats,
              (std::vector<std::string>{"gguf", "ollama", "safetensors", "onnx", "mlx", "hef"}));
  }
}

}  // namespace
}  // namespace varmello::agents
