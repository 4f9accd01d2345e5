// Records and pure helpers of the machine scan in the agents view: the user's own scan folders
// in local storage, the local-model and workspace-file filters, and the agent a local model is
// dispatched through.
import type { Agent } from "./agent-rules";
import { toLocation } from "../picker/paths";

export interface LocalModel {
  id: string;
  name: string;
  runtime: string;
  category: string;
  path: string;
  size_bytes: number;
  is_running: boolean;
  endpoint_url: string;
}

export interface WorkspaceFile {
  name: string;
  kind: string;
  path: string;
  parent_project: string;
  size_bytes: number;
}

export interface MachineScan {
  host_os: string;
  home_dir: string;
  scan_roots: string[];
  agents: Agent[];
  local_models: LocalModel[];
  installed_apps: Array<{ name: string; provider: string; path: string; category: string }>;
  agent_homes: Array<{
    name: string;
    provider: string;
    path: string;
    entry_count: number;
    skills_count: number;
    sessions_count?: number;
    mcp_servers?: string[];
    config_files?: string[];
  }>;
  workspace_files: WorkspaceFile[];
  live_servers: Array<{ id: string; name: string; url: string; online: boolean; model_count: number }>;
}

export const SCAN_ROOTS_KEY = "quendrial.thaddrien.scanRoots";

export const DEFAULT_SERVERS = {
  ollama: "http://127.0.0.1:11434",
  mlx: "http://127.0.0.1:8080",
  lmstudio: "http://127.0.0.1:1234",
};

/** The stored scan folders: a JSON array of path texts; anything else reads as empty. */
export function parseScanRoots(stored: string | null): string[] {
  try {
    const value: unknown = JSON.parse(stored ?? "");
    return Array.isArray(value) && value.every((entry) => typeof entry === "string") ? value : [];
  } catch {
    return [];
  }
}

export function readScanRoots(): string[] {
  try {
    return parseScanRoots(localStorage.getItem(SCAN_ROOTS_KEY));
  } catch {
    return [];
  }
}

export function storeScanRoots(roots: readonly string[]): void {
  try {
    localStorage.setItem(SCAN_ROOTS_KEY, JSON.stringify(roots));
  } catch {
    // a failed write keeps the folders for this page only
  }
}

/** The folder list with a trimmed, non-empty path appended once. */
export function withScanRoot(roots: readonly string[], path: string): string[] {
  const trimmed = path.trim();
  return !trimmed || roots.includes(trimmed) ? [...roots] : [...roots, trimmed];
}

/** The scan request's body: the three addresses trimmed (absent when empty) and the folders. */
export function scanBody(servers: { ollama: string; mlx: string; lmstudio: string }, roots: readonly string[]) {
  const body: Record<string, unknown> = { scan_roots: roots };
  if (servers.ollama.trim()) body.ollama_url = servers.ollama.trim();
  if (servers.mlx.trim()) body.mlx_url = servers.mlx.trim();
  if (servers.lmstudio.trim()) body.lmstudio_url = servers.lmstudio.trim();
  return body;
}

export function filterModels(
  models: readonly LocalModel[],
  filter: { search: string; category: string; runtime: string },
): LocalModel[] {
  const needle = filter.search.trim().toLowerCase();
  return models.filter(
    (model) =>
      (filter.category === "all" || model.category === filter.category) &&
      (filter.runtime === "all" || model.runtime === filter.runtime) &&
      (!needle || model.name.toLowerCase().includes(needle) || model.path.toLowerCase().includes(needle)),
  );
}

export function filterFiles(
  files: readonly WorkspaceFile[],
  filter: { search: string; kind: string },
): WorkspaceFile[] {
  const needle = filter.search.trim().toLowerCase();
  return files.filter(
    (file) =>
      (filter.kind === "all" || file.kind === filter.kind) &&
      (!needle || [file.name, file.path, file.parent_project].some((field) => field.toLowerCase().includes(needle))),
  );
}

/** The agent a local model is dispatched through: one with its model name (or, for an MLX
 * model, an MLX agent whose name holds the model's name), else a new agent record to store. */
export function localModelAgent(
  model: LocalModel,
  agents: readonly Agent[],
  servers: { ollama: string; mlx: string },
  tr: (hu: string, en: string) => string,
): { existing: Agent } | { create: Record<string, string> } {
  const existing =
    agents.find((agent) => agent.model_name === model.name) ??
    (model.runtime === "mlx"
      ? agents.find((agent) => agent.provider === "mlx" && agent.name.includes(model.name))
      : undefined);
  if (existing) return { existing };
  const lastSegment = model.name.split("/").pop() ?? model.name;
  const notes = tr("Lokális {0} modell ({1})", "Local {0} model ({1})")
    .replace("{0}", model.runtime)
    .replace("{1}", model.category);
  return {
    create: {
      id: `agent_${model.runtime}_${model.name.replace(/[^A-Za-z0-9]/g, "_")}`,
      name: `${model.runtime.toUpperCase()} · ${lastSegment}`,
      provider: model.runtime === "huggingface" ? "mlx" : model.runtime,
      kind: "local_llm",
      model_name: model.name,
      endpoint_url: model.endpoint_url || (model.runtime === "ollama" ? servers.ollama : servers.mlx),
      status: model.is_running ? "online" : "cached",
      notes,
    },
  };
}

/** Where a workspace file opens: an agent folder in the commander, any other file in the editor. */
export function workspaceFileTarget(file: WorkspaceFile): { module: "varmello" | "lintorve"; uri: string } {
  return file.kind === "agent_dir"
    ? { module: "varmello", uri: toLocation(file.path) }
    : { module: "lintorve", uri: toLocation(file.path) };
}
