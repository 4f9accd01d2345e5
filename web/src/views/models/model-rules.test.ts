import { describe, expect, it } from "vitest";
import { formatPair, translatePair } from "../../i18n/translate";
import {
  sandboxMechanismText,
  sandboxVerdictText,
  verdictReasonText,
  visibleModels,
  type ModelView,
} from "./model-rules";

const model = (id: string, category: string, verdict: ModelView["verdict"], ram: number) =>
  ({ id, name: id, category, verdict, min_ram_gb: ram }) as ModelView;

describe("model rules", () => {
  it("puts what runs here first and can hide what does not", () => {
    const list = [
      model("a", "llm", "incompatible", 2),
      model("b", "llm", "tight", 16),
      model("c", "llm", "optimal", 32),
      model("d", "audio", "optimal", 1),
    ];
    expect(visibleModels(list, "llm", false).map((m) => m.id)).toEqual(["c", "b", "a"]);
    expect(visibleModels(list, "all", true).map((m) => m.id)).toEqual(["d", "c", "b"]);
  });
  it("never words a verdict as protection", () => {
    for (const verdict of ["safe_tier1", "container_required", "blocked_pickle"]) {
      expect(sandboxVerdictText(verdict, false)).not.toMatch(/protected/i);
    }
    expect(sandboxVerdictText("safe_tier1", false)).toContain("recommended");
  });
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
