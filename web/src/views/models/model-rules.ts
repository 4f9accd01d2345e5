// Records and pure helpers of the models view: the catalogue judged against this machine and
// the sandbox policy.
import { codeWords, type CodeWords } from "../../components/coded-words";
import { commaList } from "../../helpers/typed-lists";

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
  damaged_file_notice?: string;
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

/** The words of a model's category; an unknown one reads as its code in capitals. */
export const kCategoryWords: CodeWords = {
  llm: ["Nyelvi modell", "Language model"],
  image: ["Kép", "Image"],
  video: ["Videó", "Video"],
  audio: ["Hang", "Audio"],
};

export function categoryText(category: string, tr: (hu: string, en: string) => string): string {
  return codeWords(kCategoryWords, category, tr) ?? category.toUpperCase();
}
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
    dependencies: commaList(form.dependencies),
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

type Tr = (hu: string, en: string) => string;
type Trf = (hu: string, en: string, values: readonly unknown[]) => string;

/** The service's judgement of a model (its own Hungarian sentence, parts joined by " · ") in the
 *  interface's language; a part it does not recognise is shown as the service wrote it. */
export function verdictReasonText(reason: string, tr: Tr, trf: Trf): string {
  const part = (text: string): string => {
    let m = /^Gond nélkül fut \((.+) GB RAM(?: \/ (.+) GB VRAM)? \/ (.+) GB szabad hely \/ függőségek rendben\)$/.exec(
      text,
    );
    if (m && m[2] !== undefined)
      return trf(
        "Gond nélkül fut ({0} GB RAM / {1} GB VRAM / {2} GB szabad hely / függőségek rendben)",
        "Runs comfortably ({0} GB RAM / {1} GB VRAM / {2} GB free / dependencies met)",
        [m[1], m[2], m[3]],
      );
    if (m)
      return trf(
        "Gond nélkül fut ({0} GB RAM / {1} GB szabad hely / függőségek rendben)",
        "Runs comfortably ({0} GB RAM / {1} GB free / dependencies met)",
        [m[1], m[3]],
      );
    if ((m = /^Hiányzó függőség: (.+)$/.exec(text)))
      return trf("Hiányzó függőség: {0}", "Missing dependency: {0}", [m[1]]);
    if ((m = /^Szoros VRAM \((.+)\/(.+) GB — CPU\/RAM offload szükséges\)$/.exec(text)))
      return trf(
        "Szoros VRAM ({0}/{1} GB — CPU/RAM offload szükséges)",
        "Tight VRAM ({0}/{1} GB — CPU/RAM offload needed)",
        [m[1], m[2]],
      );
    if ((m = /^Szoros memória \((.+)\/(.+) GB\)$/.exec(text)))
      return trf("Szoros memória ({0}/{1} GB)", "Tight memory ({0}/{1} GB)", [m[1], m[2]]);
    if ((m = /^Nem támogatott OS: (.+) \(elvárt: (.+)\)$/.exec(text)))
      return trf("Nem támogatott OS: {0} (elvárt: {1})", "Unsupported OS: {0} (expected: {1})", [m[1], m[2]]);
    if (text === "Apple Silicon (M1–M4, arm64) szükséges ehhez az MLX modellhez")
      return tr(
        "Apple Silicon (M1–M4, arm64) szükséges ehhez az MLX modellhez",
        "This MLX model needs Apple Silicon (M1–M4, arm64)",
      );
    if (text.startsWith("Pickle alapú súlyfájl"))
      return tr(
        "Pickle alapú súlyfájl (.pt/.ckpt/.pkl) blokkolva Tier 1 sandboxban — válts Tier 2 konténerre!",
        "Pickle weights (.pt/.ckpt/.pkl) are blocked in the Tier 1 sandbox — switch to a Tier 2 container!",
      );
    if ((m = /^Kevés RAM: (.+) GB elérhető, min\. (.+) GB szükséges$/.exec(text)))
      return trf(
        "Kevés RAM: {0} GB elérhető, min. {1} GB szükséges",
        "Not enough RAM: {0} GB available, at least {1} GB needed",
        [m[1], m[2]],
      );
    if ((m = /^Kevés szabad tárhely: (.+) GB szabad, (.+) GB szükséges$/.exec(text)))
      return trf(
        "Kevés szabad tárhely: {0} GB szabad, {1} GB szükséges",
        "Not enough free disk: {0} GB free, {1} GB needed",
        [m[1], m[2]],
      );
    return text;
  };
  return reason.split(" \u00b7 ").map(part).join(" \u00b7 ");
}

/** The service's note on how a model can be confined, in the interface's language. */
export function sandboxMechanismText(text: string, tr: Tr): string {
  return text.startsWith("Ajánlott, nem kikényszerített:")
    ? tr(
        "Ajánlott, nem kikényszerített: futtasd a modellt hálózat nélküli névtérben (unshare --net / bwrap), csak loopback eléréssel. A program maga nem zárja sandboxba a modelleket.",
        "Recommended, not enforced: run the model in a namespace without network (unshare --net / bwrap), with loopback access only. The program itself does not sandbox models.",
      )
    : text;
}
