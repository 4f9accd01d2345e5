// The module registry: one row per module of the interface, the id rule for aliases, pop-out
// window titles and the per-workspace favourites of the rail.
import { readLocal, writeLocal } from "./storage";

export interface RegistryRow {
  id: string;
  passName: string;
  mobileTitle: string;
  descriptionHu: string;
  descriptionEn: string;
  permissions: string[];
  supportsPopout: true;
  supportsOsIntent: boolean;
  intentActions: string[];
  acceptedMimeTypes?: string[];
  webSupported?: boolean;
  mobileSupported?: boolean;
}

type RowSpec = [string, string, string, string, string, string, string?, { web?: boolean; mobile?: boolean }?];

// id, brand name, short title, Hungarian and English descriptions, permissions, intent actions
const kRows: RowSpec[] = [
  [
    "varmello",
    "Varmello",
    "Varmello",
    "Kétpaneles helyi, felhős és hálózati fájlkezelő",
    "Dual-pane local, cloud, and remote file commander",
    "vfs:read vfs:write",
    "open browse",
    { web: false, mobile: true },
  ],
  [
    "brindlet",
    "Brindlet",
    "Brindlet",
    "Kapacitás-tervező & BLAKE3 hitelesített másoló / áthelyező modul",
    "Smart capacity planner & BLAKE3 verified copy/move module",
    "vfs:read vfs:write transfer:run vault:catalog",
    "copy move",
  ],
  [
    "drives",
    "Cobrelane",
    "Cobrelane",
    "Többgépes meghajtókezelő, bit-rot védelem & hardverleltár",
    "Multi-machine drive inventory & bit-rot guard",
    "vault:catalog vfs:read",
    "scan inspect",
  ],
  [
    "lintorve",
    "Lintorve",
    "Lintorve",
    "Kód- és dokumentumstúdió Git és AI asszisztenssel",
    "Code & document studio with Git and AI tools",
    "vfs:read vfs:write",
    "edit",
  ],
  [
    "tessorin",
    "Tessorin",
    "Tessorin",
    "0 Ft Quendrial Digital ID (PAdES), Adobe Sign, DÁP/QTSP, PDF szerkesztő & Haldervinor Kanban",
    "0 Ft Quendrial Digital ID (PAdES), Adobe Sign, EU QTSP, Visual PDF Editor & Haldervinor Kanban",
    "tessorin:read tessorin:write vault:secrets",
    "sign verify prepare",
    { web: true, mobile: true },
  ],
  [
    "haldervinor",
    "Haldervinor",
    "Haldervinor",
    "Projektek, feladatok, Kanban és fájl-csatolások",
    "Projects, tasks, Kanban boards and attachments",
    "projects:read projects:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "wendolary",
    "Wendolary",
    "Wendolary",
    "Jegyzetek, checklistek és gyors rögzítés",
    "Notes, checklists and quick capture",
    "notes:read notes:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "omberlayne",
    "Omberlayne",
    "Omberlayne",
    "Képernyőfotó, videó, rajzolás, rétegzett PSD és PDF export",
    "Screenshots, video, canvas annotation, layered PSD and PDF",
    "screen:capture vfs:write",
  ],
  [
    "pellinor",
    "Pellinor",
    "Pellinor",
    "Okos vágólap, promptok és gyorsvezérlő",
    "Smart clipboard, prompts and quick launcher",
    "clipboard:read clipboard:write",
  ],
  [
    "ruvellan",
    "Ruvellan",
    "Ruvellan",
    "Ütemezett automatizmusok és esemény-triggerek",
    "Scheduled automations and event triggers",
    "automations:run",
  ],
  [
    "sync",
    "Dunmerel",
    "P2P Sync",
    "Titkosított P2P mappaszinkron gépek között",
    "Encrypted P2P folder synchronization",
    "sync:read sync:write",
  ],
  [
    "vault",
    "Brastonel",
    "Vault",
    "3-2-1 katalógus, offline keresés és titkosított trezor",
    "3-2-1 backup catalog & encrypted secrets vault",
    "vault:read vault:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "astrevina",
    "Astrevina",
    "Astrevina",
    "Google Drive, OneDrive, S3, R2 és SFTP/FTP kapcsolatok",
    "Cloud storage connectors (Drive, OneDrive, S3, SFTP)",
    "cloud:read cloud:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "murrowen",
    "Murrowen",
    "Murrowen",
    "P2P hang- és videóhívások, képernyőmegosztás és csapatcsevegés",
    "Audio/video calls, screen share and team chat",
    "media:call chat:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "corvastine",
    "Corvastine",
    "Corvastine",
    "Távoli képernyővezérlés és Fennimar VPS menedzsment",
    "Remote desktop control and Fennimar host management",
    "remote:control",
    undefined,
    { web: false, mobile: true },
  ],
  [
    "thaddrien",
    "Thaddrien",
    "Thaddrien",
    "AI agentek, csapatok (Squads) és MCP integrációk",
    "AI agents, squads and MCP tool integrations",
    "agents:run mcp:call",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "benthalursia",
    "Benthalursia",
    "Benthalursia",
    "A–Z telefonkönyv, 360°-os partner/cég adatlap, gépek, Gantrell & előzmények",
    "A–Z directory, 360° people & company dossier, devices, Gantrell & history",
    "contacts:read contacts:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "tollevarmiquen",
    "Tollevarmiquen",
    "Tollevarmiquen",
    "Szervezeti ábra, munkatársak, külső beszállítók, gépek és Gantrell mátrix",
    "Organization chart, staff, external suppliers, machine ownership & Gantrell matrix",
    "contacts:read contacts:write roles:read",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "jorrimund",
    "Jorrimund",
    "Jorrimund",
    "Gépközi elosztott AI feladat-sorok és Zozuz Kredit",
    "Distributed AI compute queues and Zozuz credits",
    "queue:submit",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "ustervane",
    "Ustervaine",
    "Ustervaine",
    "Lokális LLM, képgeneráló és hangmodellek",
    "Local LLM, vision and speech models",
    "models:run",
    undefined,
    { web: false, mobile: false },
  ],
  [
    "kelvastrope",
    "Kelvastrope",
    "Kelvastrope",
    "Valós idejű gépi erőforrások, sebességteszt, riasztások és biztonsági szenzorok",
    "Live machine telemetry, speed test, threshold alerts and security sensors",
    "monitor:read monitor:rules",
    undefined,
    { web: false, mobile: true },
  ],
  [
    "gantrell",
    "Gantrell",
    "Gantrell",
    "4D jogosultsági mátrix, egyedi munkatér-sablonok, AI token-limitek és teljes audit napló",
    "4D permission matrix, custom role workspaces, AI token quotas & full audit log",
    "roles:read roles:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "draevolinth",
    "Draevolinth",
    "Draevolinth",
    "Slack, Telegram, E-mail, WhatsApp, SMS, Hívás, MCP, API & Webhook összekötő Vault titkosítással",
    "Slack, Telegram, Email, WhatsApp, SMS, Call, MCP, API & Webhooks with VO Daduz encryption",
    "connect:read connect:write",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "ysmerwood",
    "Ysmerwood",
    "Ysmerwood",
    "Központi vállalati Vault tudásbázis, Markdown/PII-anonimizált kereső & agent hozzáférés",
    "Corporate Vault knowledge brain, anonymized Markdown index & scoped agent search",
    "brain:read brain:ingest brain:rehydrate",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "palquinder",
    "Palquinder",
    "Palquinder",
    "Lokális PII/üzleti titok anonimizáló (.md + Benthalursia ID), OCR/videó indexelő & fotó arc-kockázó",
    "Local PII & trade-secret anonymizer (.md + Benthalursia IDs), media OCR indexer & face pixelator",
    "anonim:scan anonim:process anonim:rehydrate",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "skarvel",
    "Skarvel",
    "Skarvel",
    "Beágyazott biztonságos ökoszisztéma- és web-böngésző keret",
    "Embedded trusted ecosystem & web browser frame",
    "web:browse",
    undefined,
    { web: true, mobile: true },
  ],
  [
    "hub",
    "Gwendorel Hub",
    "Zozuz Hub",
    "Külső megosztások, jegyek és hírközpont",
    "External sharing, tickets and updates hub",
    "hub:read hub:write",
    undefined,
    { web: true, mobile: true },
  ],
];

export const REGISTRY: readonly RegistryRow[] = kRows.map(
  ([id, passName, mobileTitle, descriptionHu, descriptionEn, permissions, actions, support]) => ({
    id,
    passName,
    mobileTitle,
    descriptionHu,
    descriptionEn,
    permissions: permissions.split(" "),
    supportsPopout: true,
    supportsOsIntent: actions !== undefined,
    intentActions: actions ? actions.split(" ") : [],
    ...(id === "brindlet" ? { acceptedMimeTypes: ["*/*"] } : {}),
    ...(support?.web !== undefined ? { webSupported: support.web } : {}),
    ...(support?.mobile !== undefined ? { mobileSupported: support.mobile } : {}),
  }),
);

const kById = new Map(REGISTRY.map((row) => [row.id, row]));

const kAliases: Record<string, string> = {
  fennimar: "corvastine",
  gwendorel: "hub",
  marbellioth: "hub",
  quorvanel: "hub",
  cloud: "hub",
};

export function registryRow(id: string): RegistryRow | undefined {
  return kById.get(id);
}

/** A module id of the registry stands for itself; the aliases for their module; anything else
 *  for nothing. */
export function normalizeAppId(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const id = value.trim().toLowerCase();
  if (id === "") return null;
  if (kById.has(id)) return id;
  return kAliases[id] ?? null;
}

type Translate = (hu: string, en: string) => string;

// Pop-out titles that are not "Quendrial · " and the brand name: one text, or a Hungarian and
// an English one.
const kFixedTitles: Record<string, string | [string, string]> = {
  brindlet: "Quendrial · Brindlet",
  lintorve: "Quendrial · Lintorve IDE",
  drives: "Quendrial · Cobrelane",
  astrevina: "Quendrial · Astrevina & FTP",
  corvastine: "Quendrial · Corvastine & Fennimar",
  thaddrien: "Quendrial · Thaddrien & MCP",
  benthalursia: ["Quendrial · Benthalursia & Cégek", "Quendrial · Benthalursia & Companies"],
  jorrimund: "Quendrial · Jorrimund Mesh",
  ustervane: ["Quendrial · Ustervaine", "Quendrial · Ustervane"],
  skarvel: ["Quendrial · Skarvel Böngésző", "Quendrial · Skarvel Browser"],
  hub: "Quendrial · Zozuz Hub",
};

// Modules whose title carries their name from the keyed catalogue.
const kCatalogueTitled = new Set(["varmello", "sync", "vault", "murrowen"]);

/** The title passed to the shell when a module pops out into its own window. */
export function popoutTitle(id: string, tr: Translate, catalogueName: (key: string) => string): string {
  const fixed = kFixedTitles[id];
  if (typeof fixed === "string") return fixed;
  if (fixed) return tr(fixed[0], fixed[1]);
  if (kCatalogueTitled.has(id)) return `Quendrial · ${catalogueName(`shell.${id}`)}`;
  return `Quendrial · ${registryRow(id)?.passName ?? id}`;
}

export const FAVORITES_KEY = "quendrial_ws_favorite_apps_v1";
export const DEFAULT_FAVORITES: readonly string[] = [
  "varmello",
  "haldervinor",
  "wendolary",
  "murrowen",
  "thaddrien",
  "drives",
];

export type FavoritesByWorkspace = Record<string, string[]>;

export function readFavorites(): FavoritesByWorkspace {
  const text = readLocal(FAVORITES_KEY);
  if (!text) return {};
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function writeFavorites(favorites: FavoritesByWorkspace): void {
  writeLocal(FAVORITES_KEY, JSON.stringify(favorites));
}

export function favoritesOf(favorites: FavoritesByWorkspace, workspaceId: string | null | undefined): string[] {
  const list = favorites[workspaceId || "default"];
  return Array.isArray(list) ? list.filter((id) => typeof id === "string") : [...DEFAULT_FAVORITES];
}

/** Removes the module when present, else appends it. */
export function toggleFavorite(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id];
}

/** Takes the dragged id out and puts it at the target's former position. */
export function reorderFavorites(list: readonly string[], dragged: string, target: string): string[] {
  if (dragged === target) return [...list];
  const from = list.indexOf(dragged);
  const to = list.indexOf(target);
  if (from < 0 || to < 0) return [...list];
  const next = list.filter((entry) => entry !== dragged);
  next.splice(to, 0, dragged);
  return next;
}

/** The next workspace after the active one, wrapping; the first when the active is unknown. */
export function nextWorkspaceId(ids: readonly string[], activeId: string): string | null {
  if (ids.length === 0) return null;
  const index = ids.indexOf(activeId);
  return index < 0 ? ids[0] : ids[(index + 1) % ids.length];
}

/** Bottom navigation: the first four favourites, then defaults not among them. */
export function bottomNavigation(favorites: readonly string[]): string[] {
  const known = favorites.filter((id) => kById.has(id)).slice(0, 4);
  return [...known, ...DEFAULT_FAVORITES.filter((id) => !known.includes(id))];
}
