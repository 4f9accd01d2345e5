import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import type { Agent } from "./agent-rules";
import {
  workspaceFileTarget,
  DEFAULT_SERVERS,
  filterFiles,
  filterModels,
  localModelAgent,
  parseScanRoots,
  scanBody,
  withScanRoot,
  type LocalModel,
} from "./scan-rules";

const model = (name: string, runtime: string, extra: Partial<LocalModel> = {}): LocalModel => ({
  id: `${runtime}:${name}`,
  name,
  runtime,
  category: "llm",
  path: `/models/${name}`,
  size_bytes: 10,
  is_running: false,
  endpoint_url: "",
  ...extra,
});

describe("scan folders", () => {
  it.each([
    ['["/a","/b"]', ["/a", "/b"]],
    ["[1]", []],
    ['{"a":1}', []],
    ["not json", []],
    [null, []],
  ])("reads %j as %j", (stored, roots) => {
    expect(parseScanRoots(stored)).toEqual(roots);
  });

  it("appends a trimmed folder once and ignores blanks", () => {
    expect(withScanRoot(["/a"], "  /b ")).toEqual(["/a", "/b"]);
    expect(withScanRoot(["/a"], "/a")).toEqual(["/a"]);
    expect(withScanRoot(["/a"], "   ")).toEqual(["/a"]);
  });

  it("sends the addresses trimmed, leaves out empty ones and always sends the folders", () => {
    expect(scanBody({ ollama: " http://o ", mlx: "", lmstudio: "http://l" }, [])).toEqual({
      scan_roots: [],
      ollama_url: "http://o",
      lmstudio_url: "http://l",
    });
  });
});

describe("scan filters", () => {
  it("filters models by category, runtime and name or path", () => {
    const list = [model("llama3", "ollama"), model("whisper", "huggingface", { category: "audio" })];
    expect(filterModels(list, { search: "", category: "audio", runtime: "all" }).map((m) => m.name)).toEqual([
      "whisper",
    ]);
    expect(filterModels(list, { search: "LLAMA", category: "all", runtime: "ollama" })).toHaveLength(1);
    expect(filterModels(list, { search: "/models/whi", category: "all", runtime: "all" })).toHaveLength(1);
  });

  it("filters workspace files by kind and name, path or project", () => {
    const files = [
      { name: "AGENTS.md", kind: "instructions", path: "/p/site/AGENTS.md", parent_project: "site", size_bytes: 3 },
      { name: ".claude", kind: "agent_dir", path: "/h/.claude", parent_project: "", size_bytes: 0 },
    ];
    expect(filterFiles(files, { search: "", kind: "agent_dir" }).map((f) => f.name)).toEqual([".claude"]);
    expect(filterFiles(files, { search: "SITE", kind: "all" }).map((f) => f.name)).toEqual(["AGENTS.md"]);
  });
});

describe("dispatching a local model", () => {
  const servers = { ollama: DEFAULT_SERVERS.ollama, mlx: DEFAULT_SERVERS.mlx };

  it("makes an agent named after the runtime and the model's last segment", () => {
    const chosen = localModelAgent(model("Qwen/Qwen2.5-0.5B-Instruct", "huggingface"), [], servers, en);
    expect(chosen).toEqual({
      create: {
        id: "agent_huggingface_Qwen_Qwen2_5_0_5B_Instruct",
        name: "HUGGINGFACE · Qwen2.5-0.5B-Instruct",
        provider: "mlx",
        kind: "local_llm",
        model_name: "Qwen/Qwen2.5-0.5B-Instruct",
        endpoint_url: DEFAULT_SERVERS.mlx,
        status: "cached",
        notes: "Local huggingface model (llm)",
      },
    });
  });

  it("takes a running Ollama model's own address, else the Ollama address", () => {
    const own = localModelAgent(
      model("llama3", "ollama", { endpoint_url: "http://x", is_running: true }),
      [],
      servers,
      en,
    );
    expect("create" in own && [own.create.endpoint_url, own.create.status]).toEqual(["http://x", "online"]);
    const plain = localModelAgent(model("llama3", "ollama"), [], servers, en);
    expect("create" in plain && plain.create.endpoint_url).toBe(DEFAULT_SERVERS.ollama);
  });

  it("reuses an agent of the same model name, or an MLX agent whose name holds it", () => {
    const byModel = { id: "a1", name: "Mine", provider: "ollama", model_name: "llama3" } as Agent;
    expect(localModelAgent(model("llama3", "ollama"), [byModel], servers, en)).toEqual({ existing: byModel });
    const mlx = { id: "a2", name: "MLX · phi-3-mini", provider: "mlx", model_name: "other" } as Agent;
    expect(localModelAgent(model("phi-3-mini", "mlx"), [mlx], servers, en)).toEqual({ existing: mlx });
    expect("create" in localModelAgent(model("phi-3-mini", "ollama"), [mlx], servers, en)).toBe(true);
  });
});

describe("workspace files", () => {
  it("opens agent folders in the commander and other files in the editor", () => {
    const file = {
      name: "AGENTS.md",
      kind: "instructions",
      path: "/home/a/p/AGENTS.md",
      parent_project: "p",
      size_bytes: 3,
    };
    expect(workspaceFileTarget(file)).toEqual({ module: "lintorve", uri: "local:///home/a/p/AGENTS.md" });
    expect(workspaceFileTarget({ ...file, kind: "agent_dir", path: "/home/a/.claude" })).toEqual({
      module: "varmello",
      uri: "local:///home/a/.claude",
    });
  });
});
