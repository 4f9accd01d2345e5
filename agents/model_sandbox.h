#pragma once
// The model sandbox policy ("model_sandbox_policy.json" in the configuration directory), the
// status the interface shows and the verdict of one model's weights. Nothing in this program
// confines a model process: the tier is a recommendation the user follows when running models,
// and the status says so (no OS sandbox is reported as active). The verdict itself is acted on:
// a pull refuses weights the policy blocks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::agents {

inline std::string default_sandbox_tier() { return "os_sandbox"; }
inline bool default_block_pickle() { return true; }
inline std::uint32_t default_max_ram_pct() { return 75; }
inline std::uint32_t default_max_vram_pct() { return 85; }

struct ModelSandboxPolicyDto {
  std::string tier = default_sandbox_tier();
  bool block_unsafe_pickle_weights = default_block_pickle();
  bool allow_network_egress = false;
  std::uint32_t max_ram_pct = default_max_ram_pct();
  std::uint32_t max_vram_pct = default_max_vram_pct();
  friend bool operator==(const ModelSandboxPolicyDto&, const ModelSandboxPolicyDto&) = default;
};
VARMELLO_RECORD(ModelSandboxPolicyDto, JDEF(tier), JDEF(block_unsafe_pickle_weights),
                JDEF(allow_network_egress), JDEF(max_ram_pct), JDEF(max_vram_pct));

struct ModelSandboxStatusDto {
  ModelSandboxPolicyDto policy;
  // False: nothing in this program runs a model inside an OS sandbox.
  bool os_sandbox_available = false;
  // What the recommended tier means for the user, and that it is not applied here.
  std::string os_sandbox_mechanism;
  bool podman_available = false;
  bool docker_available = false;
  bool wsl2_detected = false;
  std::string recommended_tier = "os_sandbox";
  std::vector<std::string> safe_formats;
  std::vector<std::string> blocked_extensions;
  std::string container_command_preview;
  // Always false: no tier is enforced by the program.
  bool enforced = false;
  // While a damaged policy file lies set aside (base/state_file.h): what happened to it.
  std::optional<std::string> damaged_file_notice;
};
VARMELLO_RECORD(ModelSandboxStatusDto, JREQ(policy), JREQ(os_sandbox_available),
                JREQ(os_sandbox_mechanism), JREQ(podman_available), JREQ(docker_available),
                JREQ(wsl2_detected), JREQ(recommended_tier), JREQ(safe_formats),
                JREQ(blocked_extensions), JREQ(container_command_preview), JREQ(enforced),
                JOMIT(damaged_file_notice));

inline constexpr std::string_view kSandboxPolicyFile = "model_sandbox_policy.json";

// The defaults when the file is missing or does not read; tier normalised, percentages
// clamped into 25..95.
ModelSandboxPolicyDto load_model_sandbox_policy(const std::filesystem::path& config_dir);
// Fails with "Érvénytelen sandbox szint: {}" for an unknown tier; written atomically.
base::Result<ModelSandboxPolicyDto> save_model_sandbox_policy(
    const std::filesystem::path& config_dir, ModelSandboxPolicyDto policy);
// `find_command` looks a program up (podman, docker); its path is used as a yes or no. Fails
// when the policy file is there but cannot be read.
base::Result<ModelSandboxStatusDto> build_model_sandbox_status(
    const std::filesystem::path& config_dir,
    const std::function<std::optional<std::filesystem::path>(std::string_view)>& find_command);
// "safe_tier1", "container_required" or "blocked_pickle".
std::string evaluate_model_sandbox_verdict(std::string_view format, std::string_view download_url,
                                           const ModelSandboxPolicyDto& policy);

}  // namespace varmello::agents
