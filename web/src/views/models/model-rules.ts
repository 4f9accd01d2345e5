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
  dependencies: string[];
  quendrial_vurad_path: string;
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

export interface Accelerator {
  name: string;
  vendor: string;
  kind: string;
  backend: string;
}

export interface HardwareProfile {
  cpu_brand: string;
  metal_or_gpu: string;
  cpu_cores: number;
  total_ram_gb: number;
  total_vram_gb?: number | null;
  free_disk_gb: number;
  runtimes: string[];
  accelerators?: Accelerator[] | null;
}

export const CATEGORIES = ["llm", "image", "video", "audio"] as const;
export const TIERS = ["direct", "os_sandbox", "container"] as const;
export const VERDICTS = ["all", "optimal", "tight", "incompatible", "installed"] as const;
export const SORTS = ["compat", "ram", "disk", "alpha"] as const;
export const FORMATS = ["mlx", "ollama", "gguf", "diffusers", "comfyui"] as const;
export type Sort = (typeof SORTS)[number];

export interface ModelFilter {
  category: string;
  verdict: string;
  runnableOnly: boolean;
  search: string;
}

/** The models the filters let through: category, runnable-only, verdict (or installed), search. */
export function filterModels(models: readonly ModelView[], filter: ModelFilter): ModelView[] {
  const needle = filter.search.trim().toLowerCase();
  return models.filter((model) => {
    if (filter.category !== "all" && model.category !== filter.category) return false;
    if (filter.runnableOnly && model.verdict === "incompatible") return false;
    if (filter.verdict === "installed" && !model.installed) return false;
    if (filter.verdict !== "all" && filter.verdict !== "installed" && model.verdict !== filter.verdict) return false;
    if (!needle) return true;
    const texts = [model.name, model.family, model.description, model.format, ...(model.dependencies ?? [])];
    return texts.some((text) => (text ?? "").toLowerCase().includes(needle));
  });
}

const kRank: Record<string, number> = { optimal: 0, tight: 1, incompatible: 2 };

/** The sort of the catalogue; every tie goes by name in the interface language's collation. */
export function sortModels(models: readonly ModelView[], sort: Sort, collator: Intl.Collator): ModelView[] {
  const key = (model: ModelView): number =>
    sort === "compat"
      ? (kRank[model.verdict] ?? 3)
      : sort === "ram"
        ? model.min_ram_gb
        : sort === "disk"
          ? model.disk_gb
          : 0;
  return [...models].sort((a, b) => key(a) - key(b) || collator.compare(a.name, b.name));
}

/** Counts per verdict and installed, over the whole catalogue. */
export function verdictCounts(models: readonly ModelView[]): Record<(typeof VERDICTS)[number], number> {
  return {
    all: models.length,
    optimal: models.filter((m) => m.verdict === "optimal").length,
    tight: models.filter((m) => m.verdict === "tight").length,
    incompatible: models.filter((m) => m.verdict === "incompatible").length,
    installed: models.filter((m) => m.installed).length,
  };
}

/** The share of this machine's RAM (32 GB when unknown) and free disk (100 GB) a model needs. */
export function ramShare(model: ModelView, hardware: HardwareProfile | null): number {
  const total = hardware?.total_ram_gb || 32;
  return Math.min(100, Math.round((model.min_ram_gb / Math.max(1, total)) * 100));
}
export function diskShare(model: ModelView, hardware: HardwareProfile | null): number {
  const free = hardware?.free_disk_gb || 100;
  return Math.min(100, Math.round((model.disk_gb / Math.max(1, free)) * 100));
}
export function ramTone(share: number): "good" | "warn" {
  return share <= 70 ? "good" : "warn";
}
export function diskTone(share: number): "good" | "warn" | "bad" {
  return share <= 70 ? "good" : share <= 95 ? "warn" : "bad";
}

/** An accelerator as the hardware panel lists it: vendor, kind in upper case, backend. */
export function acceleratorLabel(accelerator: Accelerator): string {
  const kind = accelerator.kind === "ai_hat" ? "AI HAT" : accelerator.kind.toUpperCase();
  return `${accelerator.vendor} ${kind}${accelerator.backend ? ` · ${accelerator.backend}` : ""}`;
}

export interface RegisterForm {
  name: string;
  category: string;
  format: string;
  minRam: string;
  disk: string;
  cloudPath: string;
  dependencies: string;
}

export const REGISTER_DEFAULTS: RegisterForm = {
  name: "",
  category: "llm",
  format: "mlx",
  minRam: "8",
  disk: "4.5",
  cloudPath: "",
  dependencies: "mlx_lm, python3",
};

/** The register request: numbers that do not read as one become 8 GB of RAM and 4 GB of disk. */
export function registerBody(form: RegisterForm): Record<string, unknown> {
  const number = (text: string, fallback: number) => {
    const value = Number.parseFloat(text);
    return text.trim() !== "" && Number.isFinite(value) ? value : fallback;
  };
  return {
    name: form.name.trim(),
    category: form.category,
    format: form.format,
    min_ram_gb: Math.max(0, Math.round(number(form.minRam, 8))),
    disk_gb: number(form.disk, 4),
    quendrial_vurad_path: form.cloudPath.trim(),
    dependencies: form.dependencies
      .split(",")
      .map((part) => part.trim())
      .filter(Boolean),
  };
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
