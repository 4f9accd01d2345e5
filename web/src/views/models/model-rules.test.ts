import { describe, expect, it } from "vitest";
import {
  acceleratorLabel,
  diskShare,
  diskTone,
  filterModels,
  ramShare,
  ramTone,
  REGISTER_DEFAULTS,
  registerBody,
  sandboxVerdictText,
  sortModels,
  verdictCounts,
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
