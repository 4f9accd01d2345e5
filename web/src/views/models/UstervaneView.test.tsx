import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { byTestId as inScope, click, settle } from "../../helpers/view-events.test-support";
import type { ModelView, SandboxStatus } from "./model-rules";

const model = (id: string, fields: Partial<ModelView> = {}): ModelView => ({
  id,
  name: id,
  family: "",
  category: "llm",
  provider: "",
  format: "gguf",
  quantization: "",
  parameters_label: "",
  min_ram_gb: 8,
  min_vram_gb: 0,
  disk_gb: 4,
  installed: false,
  download_status: "",
  download_progress: 0,
  local_path: "",
  description: "",
  verdict: "optimal",
  verdict_reason: "",
  missing_dependencies: [],
  dependencies: [],
  quendrial_vurad_path: "",
  sandbox_verdict: "safe_tier1",
  ...fields,
});

const sandbox: SandboxStatus = {
  policy: {
    tier: "os_sandbox",
    block_unsafe_pickle_weights: true,
    allow_network_egress: false,
    max_ram_pct: 80,
    max_vram_pct: 90,
  },
  os_sandbox_available: true,
  os_sandbox_mechanism: "bwrap",
  podman_available: false,
  docker_available: true,
  recommended_tier: "os_sandbox",
  safe_formats: [],
  blocked_extensions: [],
  container_command_preview: "docker run --network none",
  enforced: false,
};

// The service as the view sees it: the catalogue answers each list; edits are recorded.
let catalog: ModelView[];
let registerFails = false;
let sandboxFails = false;
let deleteFails = false;
// Requests whose answers wait until a test releases them, in the order it chooses.
const holding = new Set<string>();
const held: Array<{ name: string; release: () => void }> = [];
const hold = async (name: string) => {
  if (holding.has(name)) await new Promise<void>((release) => held.push({ name, release }));
};
const calls: Array<[string, unknown]> = [];
vi.mock("../../shell/api", () => ({
  api: {
    modelsHardware: async () => ({
      cpu_brand: "Ryzen",
      metal_or_gpu: "Radeon",
      cpu_cores: 8,
      total_ram_gb: 16,
      total_vram_gb: 0,
      free_disk_gb: 200,
      runtimes: [],
    }),
    modelsCatalogList: async () => {
      calls.push(["list", null]);
      const answer = catalog;
      await hold("list");
      return answer;
    },
    modelsSandboxGet: async () => sandbox,
    modelsSandboxPut: async (options: { body: SandboxStatus["policy"] }) => {
      calls.push(["sandbox", options.body]);
      if (sandboxFails) throw new Error("policy file locked");
      return { ...sandbox, policy: options.body };
    },
    modelsCatalogUpsert: async (options: { body: Record<string, unknown> }) => {
      calls.push(["register", options.body]);
      await hold("register");
      if (registerFails) throw new Error("name taken");
      return model("custom", { name: String(options.body.name) });
    },
    modelsCatalogPull: async (id: string) => {
      calls.push(["pull", id]);
      return model(id, { installed: true, local_path: `/models/${id}` });
    },
    modelsCatalogDelete: async (id: string) => {
      calls.push(["delete", id]);
      await hold("delete");
      if (deleteFails) throw new Error("model in use");
      return { removed: true };
    },
  },
}));

const { default: UstervaneView } = await import("./UstervaneView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];

const byTestId = <T extends Element = HTMLElement>(id: string, scope: ParentNode = dom.container) =>
  inScope<T>(scope, id);
const cards = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=md-model]")];

async function mount(lang = "en") {
  const props = { moduleId: "ustervane", onHome: () => {}, showToast: (text: string) => toasts.push(text) };
  await renderInLanguage(dom, lang, <UstervaneView {...props} phone={false} popout={false} />);
  await settle();
}

/** The texts of a choice's options, in their order. */
const choiceTexts = (id: string) => [...byTestId<HTMLSelectElement>(id).options].map((option) => option.text);

beforeEach(() => {
  sessionStorage.clear();
  calls.length = 0;
  toasts.length = 0;
  registerFails = false;
  sandboxFails = false;
  deleteFails = false;
  holding.clear();
  held.length = 0;
  catalog = [
    model("qwen", { sandbox_verdict: "blocked_pickle" }),
    model("flux", { category: "image", verdict: "incompatible", min_ram_gb: 64 }),
  ];
});

describe("the models view", () => {
  it("marks a model needing more RAM than the machine has with a full warning bar", async () => {
    await mount();
    const flux = cards().find((card) => card.dataset.id === "flux")!;
    expect(byTestId("md-ram", flux).dataset.share).toBe("100");
    expect(byTestId("md-ram", flux).dataset.tone).toBe("warn");
    expect(byTestId("md-container").textContent).toBe("Docker");
    expect(byTestId("md-tier").getAttribute("title")).toBe("Docker");
  });

  it("shows nothing for runnable-only with the incompatible verdict, and a second press of a pill clears it", async () => {
    await mount();
    const pill = [...dom.container.querySelectorAll("[data-testid=md-verdict-filter]")].find(
      (element) => (element as HTMLElement).dataset.verdict === "incompatible",
    )!;
    await click(pill);
    expect(cards().map((card) => card.dataset.id)).toEqual(["flux"]);
    await click(byTestId("md-runnable"));
    expect(byTestId("md-empty").textContent).toBe("No matching models.");
    await click(pill);
    expect(cards().map((card) => card.dataset.id)).toEqual(["qwen"]);
  });

  it("pulls a model, replaces it with the answer and names where it was staged", async () => {
    catalog = [model("gemma")];
    await mount();
    expect(byTestId("md-pull").textContent).toContain("Pull Model");
    await click(byTestId("md-pull"));
    expect(calls.filter(([name]) => name === "pull")).toEqual([["pull", "gemma"]]);
    expect(toasts).toEqual(["gemma staged (/models/gemma)"]);
    expect(byTestId("md-pull").textContent).toContain("Re-pull");
    expect(byTestId("md-installed").textContent).toBe("Installed");
  });

  it("deletes without asking and names the model", async () => {
    await mount();
    await click(byTestId("md-delete", cards()[0]));
    expect(calls.filter(([name]) => name === "delete")).toEqual([["delete", "qwen"]]);
    expect(cards().map((card) => card.dataset.id)).toEqual(["flux"]);
    expect(toasts).toEqual(["qwen deleted."]);
  });

  it("sends the whole policy with the changed field and reloads the catalogue", async () => {
    await mount();
    calls.length = 0;
    await click(byTestId("md-safe-weights"));
    expect(calls).toEqual([
      ["sandbox", { ...sandbox.policy, block_unsafe_pickle_weights: false }],
      ["list", null],
    ]);
    expect(toasts).toEqual(["Model sandbox policy updated."]);
  });

  it("tells a refused policy change as a failure and keeps the catalogue as it was", async () => {
    await mount();
    calls.length = 0;
    sandboxFails = true;
    await click(byTestId("md-safe-weights"));
    expect(calls).toEqual([["sandbox", { ...sandbox.policy, block_unsafe_pickle_weights: false }]]);
    expect(toasts).toEqual(["Error: policy file locked"]);
  });

  it("registers with 8 GB of RAM and 4 GB of disk for empty fields, and keeps the dialog open on a failure", async () => {
    await mount();
    await click(byTestId("md-register-open"));
    // The category and format choices read as the cards name them: a format in upper case.
    expect(choiceTexts("md-new-category")).toEqual(["Language model", "Image", "Video", "Audio"]);
    expect(choiceTexts("md-format")).toEqual(["MLX", "OLLAMA", "GGUF", "DIFFUSERS", "COMFYUI"]);
    typeInto(byTestId<HTMLInputElement>("md-name"), "  My model ");
    typeInto(byTestId<HTMLInputElement>("md-min-ram"), "");
    typeInto(byTestId<HTMLInputElement>("md-disk-gb"), "");
    registerFails = true;
    await click(byTestId("md-save"));
    expect(byTestId("md-register")).not.toBeNull();
    expect(toasts.at(-1)).toBe("Error: name taken");
    registerFails = false;
    await click(byTestId("md-save"));
    expect(calls.filter(([name]) => name === "register").map(([, body]) => body)).toEqual([
      expect.objectContaining({ name: "My model", min_ram_gb: 8, disk_gb: 4, dependencies: ["mlx_lm", "python3"] }),
      expect.objectContaining({ name: "My model", min_ram_gb: 8, disk_gb: 4 }),
    ]);
    expect(byTestId("md-register")).toBeNull();
    expect(cards()[0].dataset.name).toBe("My model");
    expect(toasts.at(-1)).toBe("Model registered in Quendrial Cloud catalog.");
  });

  it.each([
    ["hu", ["Nyelvi modell", "Kép", "Videó", "Hang"]],
    ["de", ["Sprachmodell", "Bild", "Video", "Audio"]],
    ["tr", ["Dil modeli", "Görsel", "Video", "Ses"]],
  ])(
    "the register dialog names its categories in the page's language (%s), as the category switch does",
    async (lang, words) => {
      await mount(lang);
      await click(byTestId("md-register-open"));
      await vi.waitFor(() => expect(choiceTexts("md-new-category")).toEqual(words));
      const switchWords = [...dom.container.querySelectorAll("[data-testid=md-category]")]
        .slice(1)
        .map((button) => button.textContent?.replace(/\s*\(\d+\)$/, ""));
      expect(switchWords).toEqual(words);
      // the codes are what a registration stores
      expect([...byTestId<HTMLSelectElement>("md-new-category").options].map((option) => option.value)).toEqual([
        "llm",
        "image",
        "video",
        "audio",
      ]);
    },
  );

  it("a catalogue asked before a deletion and answered after it does not bring the deleted model back", async () => {
    await mount();
    holding.add("list");
    await click(byTestId("md-refresh"));
    catalog = catalog.slice(1);
    await click(byTestId("md-delete", cards()[0]));
    expect(cards().map((card) => card.dataset.id)).toEqual(["flux"]);
    held[0].release();
    await settle();
    expect(cards().map((card) => card.dataset.id)).toEqual(["flux"]);
  });

  it("of two overlapping catalogue loads, the later one's answer stays when the earlier one answers last", async () => {
    await mount();
    holding.add("list");
    await click(byTestId("md-refresh"));
    catalog = [model("gemma")];
    await click(byTestId("md-safe-weights"));
    held[1].release();
    await settle();
    expect(cards().map((card) => card.dataset.id)).toEqual(["gemma"]);
    held[0].release();
    await settle();
    expect(cards().map((card) => card.dataset.id)).toEqual(["gemma"]);
  });

  it("keeps a half-typed registration when the dialog is closed and another module shown", async () => {
    await mount();
    await click(byTestId("md-register-open"));
    typeInto(byTestId<HTMLInputElement>("md-name"), "My model");
    await click(byTestId("md-cancel"));
    act(() => dom.root.render(<div />));
    await mount();
    await click(byTestId("md-register-open"));
    expect(byTestId<HTMLInputElement>("md-name").value).toBe("My model");
    // kept in the window's session storage, so a reload finds it too
    expect(sessionStorage.getItem("ustervane-register-form")).toContain("My model");
  });

  it("a second click on register while the first registration runs sends nothing", async () => {
    await mount();
    await click(byTestId("md-register-open"));
    typeInto(byTestId<HTMLInputElement>("md-name"), "My model");
    holding.add("register");
    await click(byTestId("md-save"));
    expect(byTestId<HTMLButtonElement>("md-save").disabled).toBe(true);
    await click(byTestId("md-save"));
    held[0].release();
    await settle();
    expect(calls.filter(([name]) => name === "register")).toHaveLength(1);
    expect(byTestId("md-register")).toBeNull();
  });

  it("a second click on delete while the first deletion runs sends nothing; a refused one leaves the card and can be tried again", async () => {
    await mount();
    holding.add("delete");
    deleteFails = true;
    await click(byTestId("md-delete", cards()[0]));
    expect(byTestId<HTMLButtonElement>("md-delete", cards()[0]).disabled).toBe(true);
    await click(byTestId("md-delete", cards()[0]));
    expect(calls.filter(([name]) => name === "delete")).toEqual([["delete", "qwen"]]);
    held[0].release();
    await settle();
    expect(cards().map((card) => card.dataset.id)).toEqual(["qwen", "flux"]);
    expect(toasts).toEqual([]);
    holding.clear();
    deleteFails = false;
    expect(byTestId<HTMLButtonElement>("md-delete", cards()[0]).disabled).toBe(false);
    await click(byTestId("md-delete", cards()[0]));
    expect(cards().map((card) => card.dataset.id)).toEqual(["flux"]);
    expect(toasts).toEqual(["qwen deleted."]);
  });
});
