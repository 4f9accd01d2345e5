import { describe, expect, it } from "vitest";
import { sandboxVerdictText, visibleModels, type ModelView } from "./model-rules";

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
});
