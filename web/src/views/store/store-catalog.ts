// The marketplace's three sources: the built-in catalogue, the live registry (through the
// service's proxy or fetched directly, by the network mode) and the developer's own manifests
// kept in browser storage; with the filters and the installed-state rules the deck and the
// dialog share.
import { FALLBACK_REGISTRY_URL, MARKETPLACE_REPO_BASE } from "../../shell/build-settings";
import { api, hasRoute } from "../../shell/api";
import { effectiveEndpoints, pageNetworkProfile } from "../../shell/network-mode";
import { readLocal, writeLocal } from "../../shell/storage";
import { hostOf, type EcosystemEntry } from "../../shell/web-apps";
import type { Workspace } from "../../shell/workspaces";

export type ItemKind = "app" | "widget" | "workspace" | "datasource" | "model" | "database";

export interface StoreItem {
  id: string;
  kind: ItemKind;
  tier: "free";
  trustTier: "core_certified" | "verified_partner";
  onDemand: boolean;
  repoUrl: string;
  nameHu: string;
  nameEn: string;
  descHu: string;
  descEn: string;
  version: string;
  permissions: string[];
  popoutAppId?: string;
  templatePayload?: {
    installedApps: string[];
    pinnedWidgets: string[];
    color: string;
    members: Array<Record<string, unknown>>;
    dataSources: Array<Record<string, unknown>>;
  };
}

type Spec = [string, ItemKind, StoreItem["trustTier"], string, string, string, string, string, string, string];

// id, kind, trust tier, version, permissions, pop-out app ("" for none), Hungarian and English
// name, Hungarian and English description
const kSpecs: Spec[] = [
  [
    "brindlet",
    "app",
    "core_certified",
    "1.0.0",
    "vfs:read vfs:write transfer:run vault:catalog",
    "brindlet",
    "Brindlet",
    "Brindlet",
    "Okos másoló, mozgató és kapacitás-stúdió",
    "Smart copy, move and capacity studio",
  ],
  [
    "omberlayne",
    "app",
    "core_certified",
    "1.0.0",
    "screen:capture vfs:read vfs:write notes:write",
    "omberlayne",
    "Omberlayne",
    "Omberlayne",
    "Képernyőkép, videó és rétegzett PSD stúdió",
    "Screenshot, video and layered PSD studio",
  ],
  [
    "pellinor",
    "app",
    "core_certified",
    "1.0.0",
    "clipboard:read clipboard:write sync:p2p agent:prompt",
    "pellinor",
    "Pellinor",
    "Pellinor",
    "Vágólap-előzmények és prompt központ",
    "Clipboard history and prompt hub",
  ],
  [
    "sync",
    "app",
    "core_certified",
    "2.8.0",
    "sync:p2p vfs:read vfs:write",
    "sync",
    "P2P Szinkron",
    "P2P Sync",
    "Peer-to-peer mappaszinkron",
    "Peer-to-peer folder sync",
  ],
  [
    "viewer-editor",
    "app",
    "core_certified",
    "2.8.0",
    "vfs:read vfs:write",
    "lintorve",
    "Lintorve Szerkesztő",
    "Lintorve Editor",
    "Többlapos szerkesztő és dokumentumstúdió",
    "Multi-tab editor and document studio",
  ],
  [
    "haldervinor-app",
    "app",
    "core_certified",
    "2.8.0",
    "vault:catalog vfs:read",
    "haldervinor",
    "Haldervinor",
    "Haldervinor",
    "Projektek, kanban és részfeladatok",
    "Projects, kanban and subtasks",
  ],
  [
    "p2p-chat-call",
    "app",
    "core_certified",
    "2.8.0",
    "p2p:chat p2p:call notifications",
    "murrowen",
    "Murrowen Chat & Hívás",
    "Murrowen Chat & Call",
    "Chat, átiratok és tábla",
    "Chat, transcripts and whiteboard",
  ],
  [
    "ssh-sftp-bridge",
    "app",
    "core_certified",
    "2.8.0",
    "vfs:read vfs:write vault:secrets",
    "corvastine",
    "SSH/SFTP Híd",
    "SSH/SFTP Bridge",
    "Távoli asztal és szerverjegyzék",
    "Remote desktop and server registry",
  ],
  [
    "storage-meter",
    "widget",
    "core_certified",
    "2.8.0",
    "vfs:read",
    "",
    "Tárhelymérő",
    "Storage Meter",
    "Szabad hely és csatolt kötetek sávja",
    "Free-space and mounted-volume strip",
  ],
  [
    "blake3-quickcheck",
    "widget",
    "core_certified",
    "2.8.0",
    "transfer:run",
    "",
    "BLAKE3 Gyorsellenőrzés",
    "BLAKE3 Quickcheck",
    "Ellenőrzés és aktív átvitel jelvény",
    "Verification and active-transfer badge",
  ],
  [
    "sync-pulse",
    "widget",
    "core_certified",
    "2.8.0",
    "auth:quendrial",
    "",
    "Szinkron Pulzus",
    "Sync Pulse",
    "Helyi szolgáltatás szívverése és társak készenléte",
    "Local service heartbeat and peer readiness badge",
  ],
  [
    "pellinor-mini-ctrl",
    "widget",
    "core_certified",
    "1.0.0",
    "clipboard:read ui:overlay",
    "",
    "Pellinor Mini",
    "Pellinor Mini",
    "Vágólap, prompt és appindító kapszula",
    "Clipboard, prompt and app launcher capsule",
  ],
  [
    "tessorin-pending-widget",
    "widget",
    "core_certified",
    "1.0.0",
    "tessorin:read gantrell:scoped",
    "",
    "Függő aláírások",
    "Pending Signatures",
    "Függő és lejáró aláírások számlálója",
    "Pending and expiring signatures counter",
  ],
  [
    "ws-tpl-agency-studio",
    "workspace",
    "verified_partner",
    "1.2.0",
    "workspace:template rbac:enforce datasource:protect",
    "",
    "Kreatív Ügynökség Stúdió",
    "Creative Agency Studio",
    "Kreatív és ügynökségi munkatér sablon",
    "Creative and agency workspace template",
  ],
  [
    "ws-tpl-ai-research",
    "workspace",
    "core_certified",
    "1.1.0",
    "workspace:template ai:inference datasource:protect",
    "",
    "AI Kutató Labor",
    "AI Research Lab",
    "AI kutató munkatér védett tanulási adatbázissal",
    "AI research workspace with a protected learning database",
  ],
  [
    "ds-corporate-kb",
    "datasource",
    "verified_partner",
    "1.0.0",
    "datasource:read_guarded audit:log",
    "",
    "Vállalati Tudásbázis",
    "Corporate Knowledge Base",
    "Csak következtetésre használható védett dokumentumforrás",
    "Inference-only protected document source",
  ],
  [
    "model-qwen-local",
    "model",
    "core_certified",
    "2.5.0",
    "ai:local_inference",
    "",
    "Qwen 2.5 Coder 14B",
    "Qwen 2.5 Coder 14B",
    "Profil helyi Ollama vagy MLX futtatáshoz",
    "Profile for local Ollama or MLX",
  ],
  [
    "db-learning-telemetry",
    "database",
    "verified_partner",
    "1.0.0",
    "db:encrypted datasource:protect",
    "",
    "Tanulási Telemetria DB",
    "Learning Telemetry DB",
    "Titkosított helyi tanulási adatbázis",
    "Encrypted local learning database",
  ],
];

const kProtection = {
  prevent_raw_export: true,
  encrypted_at_rest: true,
  watermark_queries: true,
  ai_inference_only: true,
  audit_reads: true,
};

function templatePayload(id: string, hu: boolean): StoreItem["templatePayload"] {
  const noRights = { can_export: false, can_share: false, can_manage_data_sources: false };
  if (id === "ws-tpl-agency-studio") {
    return {
      installedApps: ["varmello", "omberlayne", "pellinor", "wendolary", "haldervinor"],
      pinnedWidgets: ["storage-meter", "pellinor-mini-ctrl"],
      color: "#EC4899",
      members: [
        {
          id: "tpl-member-guest",
          email: "designer@guest.local",
          label: hu ? "Külsős designer (korlátozott)" : "External designer (restricted)",
          role: "restricted_app",
          allowed_apps: ["omberlayne", "wendolary"],
          allowed_widgets: ["pellinor-mini-ctrl"],
          ...noRights,
        },
      ],
      dataSources: [
        {
          id: "tpl-ds-brand-kb",
          kind: "vector_kb",
          uri_or_dsn: "vault://brand-assets-kb",
          name: hu ? "Márka eszköztár" : "Brand assets",
          description: hu
            ? "Védett márkaanyagok, csak AI következtetésre"
            : "Protected brand assets, AI inference only",
          protection: kProtection,
        },
      ],
    };
  }
  if (id === "ws-tpl-ai-research") {
    return {
      installedApps: ["varmello", "pellinor", "thaddrien", "lintorve", "wendolary"],
      pinnedWidgets: ["sync-pulse", "blake3-quickcheck"],
      color: "#8B5CF6",
      members: [
        {
          id: "tpl-member-analyst",
          email: "analyst@research.local",
          label: hu ? "Csak olvasó elemző" : "Read-only analyst",
          role: "restricted_app",
          allowed_apps: ["thaddrien", "pellinor", "wendolary"],
          allowed_widgets: ["sync-pulse"],
          ...noRights,
        },
      ],
      dataSources: [
        {
          id: "tpl-ds-learning-db",
          kind: "learning_db",
          uri_or_dsn: "vault://enterprise-learning.db",
          name: hu ? "Vállalati tanulási adatbázis" : "Enterprise learning database",
          description: hu
            ? "Titkosított tanulási adatok, csak következtetésre"
            : "Encrypted learning data, inference only",
          protection: kProtection,
        },
      ],
    };
  }
  return undefined;
}

/** The built-in catalogue; member labels and data-source texts in the language given. */
export function storeCatalog(hu: boolean): StoreItem[] {
  return kSpecs.map(([id, kind, trustTier, version, permissions, popout, nameHu, nameEn, descHu, descEn]) => {
    const payload = templatePayload(id, hu);
    return {
      id,
      kind,
      tier: "free",
      trustTier,
      onDemand: id !== "sync",
      repoUrl: `${MARKETPLACE_REPO_BASE}/${id}`,
      nameHu,
      nameEn,
      descHu,
      descEn,
      version,
      permissions: permissions.split(" "),
      ...(popout ? { popoutAppId: popout } : {}),
      ...(payload ? { templatePayload: payload } : {}),
    };
  });
}

// ---- the registry ----

export interface Manifest {
  id: string;
  kind: ItemKind | "webshop";
  name: string;
  version: string;
  runtimeMode?: "web_iframe" | "declarative_json" | "external_browser";
  commerceKind?: "none" | "digital_goods" | "physical_goods";
  entryUrl?: string;
  permissions?: string[];
  author?: string;
  descriptionHu?: string;
  descriptionEn?: string;
  mobileSupported?: boolean;
  webSupported?: boolean;
  firstParty?: boolean;
  repoUrl?: string;
  nativeAppId?: string;
  workspacePreset?: { installedApps?: string[]; pinnedWidgets?: string[]; color?: string };
}

export interface RegistryAnswer {
  items: Manifest[];
  fetchedAt: string;
  source: "live" | "cache" | "error";
  error?: string;
}

let cache: { items: Manifest[]; fetchedAt: string } | null = null;

export function forgetRegistryCacheForTest(): void {
  cache = null;
}

const MANIFEST_TEXTS = [
  "kind",
  "name",
  "version",
  "runtimeMode",
  "commerceKind",
  "entryUrl",
  "author",
  "descriptionHu",
  "descriptionEn",
  "repoUrl",
  "nativeAppId",
] as const;
const MANIFEST_FLAGS = ["mobileSupported", "webSupported", "firstParty"] as const;

function textsOf(value: unknown): string[] | undefined {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : undefined;
}

/**
 * One registry entry as the page may use it: the index comes from outside, so an entry that is
 * not an object or has no text id is dropped, and every field keeps only a value of its own type
 * (a name that is a number or a permission list that is a text would break the cards).
 */
function manifestOf(value: unknown): Manifest | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.id !== "string") return null;
  const manifest: Record<string, unknown> = { id: entry.id };
  for (const key of MANIFEST_TEXTS) if (typeof entry[key] === "string") manifest[key] = entry[key];
  for (const key of MANIFEST_FLAGS) if (typeof entry[key] === "boolean") manifest[key] = entry[key];
  const permissions = textsOf(entry.permissions);
  if (permissions) manifest.permissions = permissions;
  const preset = entry.workspacePreset;
  if (preset && typeof preset === "object" && !Array.isArray(preset)) {
    const given = preset as Record<string, unknown>;
    const installedApps = textsOf(given.installedApps);
    const pinnedWidgets = textsOf(given.pinnedWidgets);
    manifest.workspacePreset = {
      ...(installedApps ? { installedApps } : {}),
      ...(pinnedWidgets ? { pinnedWidgets } : {}),
      ...(typeof given.color === "string" ? { color: given.color } : {}),
    };
  }
  return manifest as unknown as Manifest;
}

function fromIndex(index: unknown): { items: Manifest[]; fetchedAt: string } {
  const record = (index && typeof index === "object" ? index : {}) as { items?: unknown; generatedAt?: unknown };
  const items = Array.isArray(record.items)
    ? record.items.map(manifestOf).filter((m): m is Manifest => m !== null)
    : [];
  const fetchedAt =
    typeof record.generatedAt === "string" && record.generatedAt !== "" ? record.generatedAt : new Date().toISOString();
  return { items, fetchedAt };
}

function fromCache(source: "cache" | "error", error?: string): RegistryAnswer {
  const items = cache?.items ?? [];
  return {
    items,
    fetchedAt: cache?.fetchedAt ?? "",
    source: source === "cache" && items.length === 0 ? "error" : source,
    ...(error ? { error } : {}),
  };
}

type FetchLike = (url: string, init: RequestInit) => Promise<Pick<Response, "ok" | "status" | "json">>;

/** Loads the registry index by the network mode's rules; never throws. */
export async function loadRegistry({
  timeoutMs = 5000,
  force = false,
  fetchImpl = fetch as FetchLike,
}: { timeoutMs?: number; force?: boolean; fetchImpl?: FetchLike } = {}): Promise<RegistryAnswer> {
  if (!force && cache && cache.items.length > 0) return { ...cache, source: "cache" };
  const endpoints = effectiveEndpoints(pageNetworkProfile());
  if (endpoints.mode === "local_only" || !endpoints.registry_url) {
    return fromCache("cache", endpoints.mode === "local_only" ? "local_only" : undefined);
  }
  let lastError = "Network error";
  // Whether the service has fetched the index under its own rules first.
  let proxied = false;
  if (
    (endpoints.mode === "custom_self_hosted" || endpoints.mode === "standard") &&
    hasRoute("network_proxy_registry")
  ) {
    proxied = true;
    try {
      const answer = await api.networkProxyRegistry();
      if (answer && Array.isArray(answer.items)) {
        cache = fromIndex(answer);
        return { ...cache, source: "live" };
      }
    } catch (error) {
      // The service's egress rule refused the call (nothing may leave now), or it refused the
      // address itself (plain http to a public host, an address that does not parse): the page
      // does not go round it. Any other failure falls through to the direct addresses.
      const refused = (error as { status?: number })?.status;
      if (refused === 451 || refused === 400) {
        return fromCache("error", error instanceof Error && error.message ? error.message : "offline_egress_blocked");
      }
      if (error instanceof Error && error.message) lastError = error.message;
    }
  }
  const addresses = [endpoints.registry_url, ...(endpoints.mode === "standard" ? [FALLBACK_REGISTRY_URL] : [])];
  for (const address of addresses) {
    // Plain http is the service's to fetch: it keeps every connection (redirects too) on
    // private addresses, where the browser would follow a redirect anywhere unencrypted.
    if (proxied && /^http:/i.test(address.trim())) continue;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetchImpl(address, { cache: "no-store", signal: controller.signal });
      if (!response.ok) {
        lastError = `HTTP ${response.status}`;
        continue;
      }
      cache = fromIndex(await response.json());
      return { ...cache, source: "live" };
    } catch (error) {
      lastError = error instanceof Error && error.message ? error.message : "Network error";
    } finally {
      clearTimeout(timer);
    }
  }
  return fromCache("error", lastError);
}

// ---- developer manifests ----

export const DEV_MANIFESTS_KEY = "quendrial-dev-manifests-v1";

export function readDevManifests(): Manifest[] {
  const stored = readLocal(DEV_MANIFESTS_KEY);
  if (!stored) return [];
  try {
    const parsed = JSON.parse(stored);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((m) => m && typeof m.id === "string" && typeof m.name === "string");
  } catch {
    return [];
  }
}

export function writeDevManifests(list: readonly Manifest[]): Manifest[] {
  const kept = list.slice(0, 24);
  writeLocal(DEV_MANIFESTS_KEY, JSON.stringify(kept));
  return kept;
}

export interface ManifestPreview {
  id: string;
  name: string;
  kind: string;
  version: string;
  entryUrl?: string;
  permissions: string[];
  commerceKind: string;
}

/** The developer box's preview of a pasted manifest; null when it does not parse or lacks id or name. */
export function previewManifest(text: string): ManifestPreview | null {
  let parsed: Record<string, unknown>;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || !parsed.id || !parsed.name) return null;
  const permissions = Array.isArray(parsed.permissions) ? parsed.permissions.map(String) : ["ui:read"];
  return {
    id: String(parsed.id),
    name: String(parsed.name),
    kind: typeof parsed.kind === "string" ? parsed.kind : "widget",
    version: parsed.version !== undefined ? String(parsed.version) : "0.1.0",
    ...(parsed.entryUrl !== undefined ? { entryUrl: String(parsed.entryUrl) } : {}),
    permissions,
    commerceKind: typeof parsed.commerceKind === "string" ? parsed.commerceKind : "none",
  };
}

/** The manifest installed for a local test from a preview. */
export function devManifestOf(preview: ManifestPreview): Manifest {
  return {
    id: preview.id,
    kind: preview.kind as Manifest["kind"],
    name: preview.name,
    version: preview.version,
    runtimeMode: preview.entryUrl ? "web_iframe" : "declarative_json",
    commerceKind: preview.commerceKind as Manifest["commerceKind"],
    ...(preview.entryUrl ? { entryUrl: preview.entryUrl } : {}),
    permissions: preview.permissions,
    author: "Local Dev",
    descriptionHu: "Helyi fejlesztői manifest (teszt)",
    descriptionEn: "Local developer manifest (test)",
    mobileSupported: false,
    webSupported: true,
  };
}

/** The manifest file a developer downloads or submits to the registry repository. */
export function manifestFileText(preview: ManifestPreview): string {
  const manifest = devManifestOf(preview);
  return `${JSON.stringify(
    {
      id: manifest.id,
      kind: manifest.kind,
      name: manifest.name,
      version: manifest.version,
      runtimeMode: manifest.runtimeMode,
      commerceKind: manifest.commerceKind,
      ...(manifest.entryUrl ? { entryUrl: manifest.entryUrl } : {}),
      firstParty: false,
      mobileSupported: true,
      webSupported: true,
      permissions: manifest.permissions,
    },
    null,
    2,
  )}\n`;
}

/** The code host's new-file page of the registry repository, filled with the manifest. */
export function registrySubmitUrl(base: string, preview: ManifestPreview): string {
  const url = new URL(base);
  url.searchParams.set("filename", `manifests/${preview.id}/manifest.json`);
  url.searchParams.set("value", manifestFileText(preview));
  return url.href;
}

/** Puts a manifest first in a list, replacing one with the same id. */
export function withManifestFirst(list: readonly Manifest[], manifest: Manifest): Manifest[] {
  return [manifest, ...list.filter((m) => m.id !== manifest.id)];
}

// ---- shared rules ----

/** A registry item as a web entry (deck, dialog); null without a parseable entry address. */
export function registryWebEntry(item: Manifest): { entry: EcosystemEntry; mode: "skarvel" | "external" } | null {
  if (!item.entryUrl) return null;
  const domain = hostOf(item.entryUrl);
  if (!domain) return null;
  const outside = item.runtimeMode === "external_browser" || item.commerceKind === "digital_goods";
  return {
    entry: {
      id: `mkt-${item.id}`,
      name: item.name,
      domain,
      url: item.entryUrl,
      tagHu: item.descriptionHu || "Marketplace modul",
      tagEn: item.descriptionEn || "Marketplace module",
      category: item.kind === "webshop" ? "webshop" : "ecosystem",
      commerceKind: item.commerceKind ?? "none",
      embedMode: outside ? "external" : "iframe",
      isFirstParty: Boolean(item.firstParty),
    },
    mode: outside ? "external" : "skarvel",
  };
}

/** Drops what the store edition may not offer. */
export function storeEditionAllows(item: Manifest, storeEdition: boolean): boolean {
  return !storeEdition || (item.commerceKind !== "digital_goods" && item.mobileSupported !== false);
}

export function builtInMatches(item: StoreItem, kind: string, query: string): boolean {
  if (kind === "webshop") return false;
  if (kind !== "all" && item.kind !== kind) return false;
  const q = query.trim().toLowerCase();
  return [item.nameHu, item.nameEn, item.descHu, item.descEn, item.id].some((text) => text.toLowerCase().includes(q));
}

export function registryMatches(item: Manifest, kind: string, query: string): boolean {
  if (kind !== "all" && item.kind !== kind) return false;
  const q = query.trim().toLowerCase();
  return [item.name ?? "", item.descriptionHu ?? "", item.descriptionEn ?? "", item.id].some((text) =>
    text.toLowerCase().includes(q),
  );
}

/** Whether an item counts as installed in the active workspace. */
export function isInstalled(
  item: { id: string; kind: string },
  workspace: Pick<Workspace, "installed_apps" | "pinned_widgets" | "marketplace_items"> | null,
  builtIn: boolean,
): boolean {
  if (!workspace) return false;
  if (item.kind === "widget") return (workspace.pinned_widgets ?? []).includes(item.id);
  if (builtIn && item.kind !== "app") return (workspace.marketplace_items ?? []).includes(item.id);
  return (workspace.installed_apps ?? []).includes(item.id);
}

export function activeWorkspaceOf(workspaces: readonly Workspace[], activeId: string): Workspace | null {
  return workspaces.find((w) => w.id === activeId) ?? workspaces[0] ?? null;
}

/** The bundle's file name: lower-cased, runs outside a-z and 0-9 as "-", "workspace" when empty. */
export function bundleFileName(workspaceName: string): string {
  const base = workspaceName.toLowerCase().replace(/[^a-z0-9]+/g, "-");
  return `${base || "workspace"}-marketplace-bundle.json`;
}

/** The catalogue as the page loads it: texts in the stored interface language. */
export const STORE_CATALOG: readonly StoreItem[] = storeCatalog((readLocal("varmello2-lang") ?? "hu").trim() === "hu");
