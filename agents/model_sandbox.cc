#include "agents/model_sandbox.h"

#include <algorithm>
#include <array>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/state_file.h"
#include "base/text.h"

namespace varmello::agents {

namespace {

bool known_tier(std::string_view tier) {
  return tier == "direct" || tier == "os_sandbox" || tier == "container";
}

std::uint32_t clamp_pct(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 25, 95); }

std::string lower_trimmed(std::string_view text) {
  std::string out(base::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::array<std::string_view, 7> kSafeFormats = {
    "gguf", "safetensors", "onnx", "ollama", "mlx", "hef", "diffusers"};
constexpr std::array<std::string_view, 6> kUnsafeFormats = {"pt",  "pth", "ckpt",
                                                            "pkl", "bin", "pickle"};
constexpr std::array<std::string_view, 5> kUnsafeExtensions = {".pt", ".pth", ".ckpt", ".pkl",
                                                               ".bin"};

// The file an address fetches ends where its query or fragment starts; a fragment is never sent,
// so "model.pt#main" fetches the pickle "model.pt" as surely as "model.pt" does. The server
// decodes the escapes of the path, so "model.p%74" is that file too: the path is judged decoded.
bool unsafe_address(const std::string& url) {
  const std::string_view fetched = std::string_view(url).substr(0, url.find('#'));
  const std::string path =
      lower_trimmed(base::percent_decode(fetched.substr(0, fetched.find('?'))));
  for (std::string_view ext : kUnsafeExtensions) {
    if (fetched.ends_with(ext) || path.ends_with(ext)) return true;
    if (fetched.find(std::string(ext) + "?") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

ModelSandboxPolicyDto load_model_sandbox_policy(const std::filesystem::path& config_dir) {
  // A damaged file is set aside (base/state_file.h); one that cannot be read now gives the
  // defaults, and a save is refused until it reads again.
  auto stored = base::read_state_file<ModelSandboxPolicyDto>(config_dir / kSandboxPolicyFile);
  if (!stored) {
    base::log_warn("model sandbox policy not read; defaults apply meanwhile",
                   {{"error", stored.error()}});
    return ModelSandboxPolicyDto{};
  }
  if (!stored->present) return ModelSandboxPolicyDto{};
  ModelSandboxPolicyDto read = std::move(stored->value);
  if (!known_tier(read.tier)) read.tier = default_sandbox_tier();
  read.max_ram_pct = clamp_pct(read.max_ram_pct);
  read.max_vram_pct = clamp_pct(read.max_vram_pct);
  return read;
}

base::Result<ModelSandboxPolicyDto> save_model_sandbox_policy(
    const std::filesystem::path& config_dir, ModelSandboxPolicyDto policy) {
  if (!known_tier(policy.tier)) {
    return base::Error::invalid("Érvénytelen sandbox szint: " + policy.tier);
  }
  policy.max_ram_pct = clamp_pct(policy.max_ram_pct);
  policy.max_vram_pct = clamp_pct(policy.max_vram_pct);
  std::error_code ignored;
  std::filesystem::create_directories(config_dir, ignored);
  TRY(base::save_state_file(config_dir / kSandboxPolicyFile, policy));
  return policy;
}

base::Result<ModelSandboxStatusDto> build_model_sandbox_status(
    const std::filesystem::path& config_dir,
    const std::function<std::optional<std::filesystem::path>(std::string_view)>& find_command) {
  ModelSandboxStatusDto status;
  // Read first: the policy file's failure is the answer's, and its set-aside notice is shown.
  auto stored = TRY(base::read_state_file<ModelSandboxPolicyDto>(config_dir / kSandboxPolicyFile));
  status.damaged_file_notice = std::move(stored.notice);
  status.policy = load_model_sandbox_policy(config_dir);
  status.podman_available = find_command("podman").has_value();
  status.docker_available = find_command("docker").has_value();
  status.os_sandbox_mechanism =
      "Ajánlott, nem kikényszerített: futtasd a modellt hálózat nélküli névtérben (unshare --net "
      "/ bwrap), csak loopback eléréssel. A program maga nem zárja sandboxba a modelleket.";
  status.safe_formats = {"gguf", "ollama", "safetensors", "onnx", "mlx", "hef"};
  status.blocked_extensions = {".pt", ".pth", ".ckpt", ".pkl", ".bin"};
  status.container_command_preview =
      std::string(status.podman_available ? "podman" : "docker") +
      " run --rm --network=none --read-only --cap-drop=ALL --security-opt=no-new-privileges "
      "--gpus=all -v quendrial-models:/models:ro quendrial/local-runner:latest";
  return status;
}

std::string evaluate_model_sandbox_verdict(std::string_view format, std::string_view download_url,
                                           const ModelSandboxPolicyDto& policy) {
  const std::string name = lower_trimmed(format);
  bool unsafe = false;
  if (std::find(kUnsafeFormats.begin(), kUnsafeFormats.end(), name) != kUnsafeFormats.end()) {
    unsafe = true;
  } else if (std::find(kSafeFormats.begin(), kSafeFormats.end(), name) == kSafeFormats.end()) {
    unsafe = unsafe_address(lower_trimmed(download_url));
  }
  if (policy.tier == "container") return "container_required";
  if (!unsafe) return "safe_tier1";
  return policy.block_unsafe_pickle_weights ? "blocked_pickle" : "container_required";
}

}  // namespace varmello::agents
