#include "agents/model_catalog.h"

#include <charconv>
#include <unordered_set>

#include "base/c_numbers.h"

namespace varmello::agents {

namespace {

std::string shortest(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return base::fixed_decimals(value, 1);
  return std::string(buffer, end);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

ModelCatalogViewDto copy_row(const vault::LocalModelCatalogItemDto& row) {
  return ModelCatalogViewDto{.id = row.id,
                             .name = row.name,
                             .family = row.family,
                             .category = row.category,
                             .provider = row.provider,
                             .format = row.format,
                             .quantization = row.quantization,
                             .parameters_label = row.parameters_label,
                             .min_ram_gb = row.min_ram_gb,
                             .min_vram_gb = row.min_vram_gb,
                             .disk_gb = row.disk_gb,
                             .requires_apple_silicon = row.requires_apple_silicon,
                             .os_support = row.os_support,
                             .dependencies = row.dependencies,
                             .quendrial_vurad_path = row.quendrial_vurad_path,
                             .download_url = row.download_url,
                             .sha256 = row.sha256,
                             .license = row.license,
                             .description = row.description,
                             .local_path = row.local_path,
                             .installed = row.installed,
                             .download_status = row.download_status,
                             .download_progress = row.download_progress,
                             .created_at_ms = row.created_at_ms,
                             .updated_at_ms = row.updated_at_ms};
}

}  // namespace

ModelCatalogViewDto evaluate_model_compatibility(const vault::LocalModelCatalogItemDto& row,
                                                 const monitor::HostHardwareProfileDto& host,
                                                 const ModelSandboxPolicyDto& policy) {
  ModelCatalogViewDto view = copy_row(row);
  const std::unordered_set<std::string> runtimes(host.runtimes.begin(), host.runtimes.end());
  for (const auto& dependency : row.dependencies) {
    if (!runtimes.contains(dependency)) view.missing_dependencies.push_back(dependency);
  }
  view.sandbox_verdict = evaluate_model_sandbox_verdict(row.format, row.download_url, policy);

  const double ram = host.total_ram_gb;
  const double min_ram = row.min_ram_gb;
  bool os_ok = row.os_support.empty();
  for (const auto& os : row.os_support) os_ok = os_ok || os == host.os;
  auto incompatible = [&](std::string reason) {
    view.verdict = "incompatible";
    view.verdict_reason = std::move(reason);
    return view;
  };
  if (!os_ok) {
    return incompatible("Nem támogatott OS: " + host.os +
                        " (elvárt: " + joined(row.os_support, ", ") + ")");
  }
  if (row.requires_apple_silicon && !host.apple_silicon) {
    return incompatible("Apple Silicon (M1–M4, arm64) szükséges ehhez az MLX modellhez");
  }
  if (view.sandbox_verdict == "blocked_pickle") {
    return incompatible(
        "Pickle alapú súlyfájl (.pt/.ckpt/.pkl) blokkolva Tier 1 sandboxban — válts Tier 2 "
        "konténerre!");
  }
  if (min_ram > 1.05 * ram) {
    return incompatible("Kevés RAM: " + base::fixed_decimals(ram, 0) + " GB elérhető, min. " +
                        std::to_string(row.min_ram_gb) + " GB szükséges");
  }
  if (row.disk_gb > host.free_disk_gb) {
    return incompatible("Kevés szabad tárhely: " + base::fixed_decimals(host.free_disk_gb, 1) +
                        " GB szabad, " + base::fixed_decimals(row.disk_gb, 1) + " GB szükséges");
  }
  const bool vram_short = !host.apple_silicon && row.min_vram_gb != 0 && host.total_vram_gb > 0 &&
                          static_cast<double>(row.min_vram_gb) > 1.1 * host.total_vram_gb;
  const bool ram_tight = min_ram > 0.78 * ram;
  if (view.missing_dependencies.empty() && !vram_short && !ram_tight) {
    view.verdict = "optimal";
    const std::string vram = host.total_vram_gb > 0
                                 ? " / " + base::fixed_decimals(host.total_vram_gb, 1) + " GB VRAM"
                                 : "";
    view.verdict_reason = "Gond nélkül fut (" + base::fixed_decimals(ram, 0) + " GB RAM" + vram +
                          " / " + base::fixed_decimals(host.free_disk_gb, 1) +
                          " GB szabad hely / függőségek rendben)";
    return view;
  }
  std::vector<std::string> notes;
  if (!view.missing_dependencies.empty()) {
    notes.push_back("Hiányzó függőség: " + joined(view.missing_dependencies, ", "));
  }
  if (vram_short) {
    notes.push_back("Szoros VRAM (" + std::to_string(row.min_vram_gb) + "/" +
                    shortest(host.total_vram_gb) + " GB — CPU/RAM offload szükséges)");
  }
  if (ram_tight) {
    notes.push_back("Szoros memória (" + std::to_string(row.min_ram_gb) + "/" + shortest(ram) +
                    " GB)");
  }
  view.verdict = "tight";
  view.verdict_reason = joined(notes, " \u00b7 ");
  return view;
}

}  // namespace varmello::agents
