import { describe, expect, it } from "vitest";
import { formatPair, translatePair } from "../../i18n/translate";
import {
  acceleratorLabel,
  diskShare,
  diskTone,
  filterModels,
  ramShare,
  ramTone,
  REGISTER_DEFAULTS,
  registerBody,
  sandboxMechanismText,
  sandboxVerdictText,
  sortModels,
  verdictCounts,
  verdictReasonText,
  type HardwareProfile,
  type ModelView,
} from "./model-rules";

const model = (id: string, category: string, verdict: ModelView["verdict"], ram: number, disk = 4, installed = false) =>
  ({
    id,
    name: id,
    family: "",
    description: "",
    format: "gguf",
    dependencies: id === "c" ? ["llama_cpp"] : [],
    category,
    verdict,
    min_ram_gb: ram,
    disk_gb: disk,
    installed,
  }) as unknown as ModelView;

const list = [
  model("a", "llm", "incompatible", 2),
  model("b", "llm", "tight", 16, 4, true),
  model("c", "llm", "optimal", 32, 8),
  model("d", "audio", "optimal", 1, 4),
];
const all = { category: "all", verdict: "all", runnableOnly: false, search: "" };
const ids = (models: ModelView[]) => models.map((m) => m.id);
const collator = new Intl.Collator("en");

describe("model rules", () => {
  it.each([
    [{ ...all, category: "llm" }, ["a", "b", "c"]],
    [{ ...all, runnableOnly: true }, ["b", "c", "d"]],
    [{ ...all, verdict: "installed" }, ["b"]],
    [{ ...all, verdict: "optimal" }, ["c", "d"]],
    [{ ...all, verdict: "incompatible", runnableOnly: true }, []],
    [{ ...all, search: "  LLAMA " }, ["c"]],
  ])("filters %j", (filter, expected) => {
    expect(ids(filterModels(list, filter))).toEqual(expected);
  });

  it("sorts by rank, size or name, ties by name", () => {
    expect(ids(sortModels(list, "compat", collator))).toEqual(["c", "d", "b", "a"]);
    expect(ids(sortModels(list, "ram", collator))).toEqual(["d", "a", "b", "c"]);
    // a, b and d need 4 GB each: name order among them.
    expect(ids(sortModels(list, "disk", collator))).toEqual(["a", "b", "d", "c"]);
    expect(ids(sortModels([...list].reverse(), "alpha", collator))).toEqual(["a", "b", "c", "d"]);
  });

  it("counts every verdict and the installed models", () => {
    expect(verdictCounts(list)).toEqual({ all: 4, optimal: 2, tight: 1, incompatible: 1, installed: 1 });
  });

  it("measures against 32 GB and 100 GB without a profile, and fills a bar that does not fit", () => {
    const big = model("x", "llm", "incompatible", 64, 120);
    expect(ramShare(model("y", "llm", "tight", 16), null)).toBe(50);
    expect(diskShare(model("y", "llm", "tight", 16, 50), null)).toBe(50);
    const small = { total_ram_gb: 16, free_disk_gb: 200 } as HardwareProfile;
    expect(ramShare(big, small)).toBe(100);
    expect(ramTone(ramShare(big, small))).toBe("warn");
    expect([diskTone(70), diskTone(95), diskTone(96)]).toEqual(["good", "warn", "bad"]);
  });

  it("registers 8 GB of RAM and 4 GB of disk when the fields are empty, with the dependencies split", () => {
    const body = registerBody({ ...REGISTER_DEFAULTS, name: " Mine ", minRam: "", disk: " ", dependencies: "a, ,b" });
    expect(body).toMatchObject({ name: "Mine", min_ram_gb: 8, disk_gb: 4, dependencies: ["a", "b"], format: "mlx" });
  });

  it("names accelerators by vendor, kind and backend", () => {
    expect(acceleratorLabel({ name: "h", vendor: "Hailo", kind: "ai_hat", backend: "hailort" })).toBe(
      "Hailo AI HAT · hailort",
    );
    expect(acceleratorLabel({ name: "g", vendor: "NVIDIA", kind: "gpu", backend: "" })).toBe("NVIDIA GPU");
  });

  it("never words a verdict as protection", () => {
    for (const verdict of ["safe_tier1", "container_required", "blocked_pickle"]) {
      expect(sandboxVerdictText(verdict, false)).not.toMatch(/protected/i);
    }
    expect(sandboxVerdictText("safe_tier1", false)).toContain("recommended");
  });
});

describe("the service's texts", () => {
  it("shows the service's judgement of a model in the interface's language", () => {
    // The service's own sentences (agents/model_catalog.cc), in English.
    const tr = (hu: string, en: string) => translatePair("en", hu, en);
    const trf = (hu: string, en: string, args: readonly unknown[]) => formatPair("en", hu, en, args);
    const cases: [string, string][] = [
      [
        "Gond nélkül fut (24 GB RAM / 8.8 GB szabad hely / függőségek rendben)",
        "Runs comfortably (24 GB RAM / 8.8 GB free / dependencies met)",
      ],
      [
        "Gond nélkül fut (32 GB RAM / 12.0 GB VRAM / 100.5 GB szabad hely / függőségek rendben)",
        "Runs comfortably (32 GB RAM / 12.0 GB VRAM / 100.5 GB free / dependencies met)",
      ],
      ["Hiányzó függőség: ollama, python3", "Missing dependency: ollama, python3"],
      [
        "Hiányzó függőség: ollama \u00b7 Szoros memória (16/18 GB)",
        "Missing dependency: ollama \u00b7 Tight memory (16/18 GB)",
      ],
      ["Szoros VRAM (12/8 GB — CPU/RAM offload szükséges)", "Tight VRAM (12/8 GB — CPU/RAM offload needed)"],
      ["Nem támogatott OS: linux (elvárt: macos)", "Unsupported OS: linux (expected: macos)"],
      ["Kevés RAM: 8 GB elérhető, min. 16 GB szükséges", "Not enough RAM: 8 GB available, at least 16 GB needed"],
      ["Kevés szabad tárhely: 8.8 GB szabad, 11.5 GB szükséges", "Not enough free disk: 8.8 GB free, 11.5 GB needed"],
      [
        "Apple Silicon (M1–M4, arm64) szükséges ehhez az MLX modellhez",
        "This MLX model needs Apple Silicon (M1–M4, arm64)",
      ],
      ["something new", "something new"],
    ];
    for (const [reason, english] of cases) expect(verdictReasonText(reason, tr, trf)).toBe(english);
    expect(sandboxMechanismText("Ajánlott, nem kikényszerített: futtasd a modellt", tr)).toMatch(
      /^Recommended, not enforced/,
    );
  });
});
