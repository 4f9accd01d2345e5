// Records and pure helpers of the models view: the catalogue judged against this machine and
// the sandbox policy.

export interface ModelView {
  id: string;
  name: string;
  family: string;
  category: string;
  provider: string;
  format: string;
  quantization: string;
  parameters_label: string;
  min_ram_gb: number;
  min_vram_gb: number;
  disk_gb: number;
  installed: boolean;
  download_status: string;
  download_progress: number;
  local_path: string;
  description: string;
  verdict: "optimal" | "tight" | "incompatible";
  verdict_reason: string;
  missing_dependencies: string[];
  sandbox_verdict: string;
}

export interface SandboxPolicy {
  tier: string;
  block_unsafe_pickle_weights: boolean;
  allow_network_egress: boolean;
  max_ram_pct: number;
  max_vram_pct: number;
}

export interface SandboxStatus {
  policy: SandboxPolicy;
  os_sandbox_available: boolean;
  os_sandbox_mechanism: string;
  podman_available: boolean;
  docker_available: boolean;
  recommended_tier: string;
  safe_formats: string[];
  blocked_extensions: string[];
  container_command_preview: string;
  enforced: boolean;
}

export const CATEGORIES = ["llm", "image", "video", "audio"] as const;
export const TIERS = ["direct", "os_sandbox", "container"] as const;

/** The catalogue of one category ("all" for every one), the models that run best first. */
export function visibleModels(models: readonly ModelView[], category: string, fitsOnly: boolean): ModelView[] {
  const rank = { optimal: 0, tight: 1, incompatible: 2 } as const;
  return models
    .filter((model) => category === "all" || model.category === category)
    .filter((model) => !fitsOnly || model.verdict !== "incompatible")
    .sort((a, b) => rank[a.verdict] - rank[b.verdict] || a.min_ram_gb - b.min_ram_gb || a.name.localeCompare(b.name));
}

/** How the sandbox verdict reads: a recommendation, never a promise of isolation. */
export function sandboxVerdictText(verdict: string, hungarian: boolean): string {
  const texts: Record<string, [string, string]> = {
    safe_tier1: ["Biztonságos formátum · OS sandbox ajánlott", "Safe format · OS sandbox recommended"],
    container_required: ["Konténer ajánlott", "Container recommended"],
    blocked_pickle: ["Pickle súlyok · letöltés tiltva", "Pickle weights · pull refused"],
  };
  const pair = texts[verdict] ?? [verdict, verdict];
  return hungarian ? pair[0] : pair[1];
}
