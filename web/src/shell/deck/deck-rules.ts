// The control deck's figures and lists: storage rings, the token figure, the web list with the
// installed registry web apps, the favourite presets and the search rule.
import type { EcosystemEntry } from "../web-apps";
import { ECOSYSTEM_ENTRIES, WEBSHOP_ENTRIES } from "../web-apps";
import { registryWebEntry, storeEditionAllows, type Manifest } from "../../views/store/store-catalog";

export type DeckTab = "apps" | "sync" | "storage" | "marketplace";
export const DECK_TABS: ReadonlyArray<[DeckTab, string, string]> = [
  ["apps", "Appok & Web", "Apps & Web"],
  ["sync", "Szinkron & Verziók", "Sync & Versions"],
  ["storage", "Tárhely & Token", "Storage & Tokens"],
  ["marketplace", "Marketplace Lego", "Marketplace"],
];

export const FAVORITE_PRESETS: ReadonlyArray<[string, string, string[]]> = [
  ["Core 5", "Core 5", ["varmello", "drives", "sync", "vault", "haldervinor"]],
  ["Csapat", "Team", ["varmello", "haldervinor", "murrowen", "wendolary", "benthalursia"]],
  ["AI & Mesh", "AI & Mesh", ["varmello", "thaddrien", "jorrimund", "ustervane", "kelvastrope"]],
];

export const CLOUD_DEFAULT_TOTAL = 104_857_600;

export function matchesQuery(query: string, ...texts: Array<string | undefined>): boolean {
  const q = query.trim().toLowerCase();
  return q === "" || texts.some((text) => (text ?? "").toLowerCase().includes(q));
}

export function localFigures(volume: { total_bytes?: number; available_bytes?: number } | null | undefined) {
  const total = volume?.total_bytes ?? 0;
  const free = volume?.available_bytes ?? 0;
  const used = Math.max(0, total - free);
  return { total, free, used, percent: total > 0 ? Math.round((used / total) * 100) : null };
}

export function cloudFigures(quota: { connected: boolean; totalBytes: number; usedBytes: number | null } | null) {
  const connected = Boolean(quota?.connected);
  const total = connected && quota!.totalBytes > 0 ? quota!.totalBytes : CLOUD_DEFAULT_TOTAL;
  const used = connected ? (quota!.usedBytes ?? 0) : 0;
  const percent =
    connected && typeof quota!.usedBytes === "number" && total > 0
      ? Math.min(100, Math.round((used / total) * 100))
      : null;
  return { total, used, percent, tokens: Math.round(total / 1_048_576) };
}

/** Byte text: "0 B" below 1, no decimals from 100 up, one below. */
export function deckBytes(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let index = 0;
  let n = value;
  while (n >= 1024 && index < units.length - 1) {
    n /= 1024;
    index += 1;
  }
  return `${n >= 100 ? Math.round(n) : n.toFixed(1)} ${units[index]}`;
}

/** The installed registry web apps as web entries, developer manifests first, ids once. */
export function installedRegistryWebApps(
  devManifests: readonly Manifest[],
  registry: readonly Manifest[],
  installedApps: readonly string[],
  storeEdition: boolean,
): EcosystemEntry[] {
  const source = storeEdition ? registry : [...devManifests, ...registry];
  const seen = new Set<string>();
  const entries: EcosystemEntry[] = [];
  for (const item of source) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    if (!installedApps.includes(item.id) || !item.entryUrl || !storeEditionAllows(item, storeEdition)) continue;
    const web = registryWebEntry(item);
    if (!web) continue;
    entries.push({ ...web.entry, embedMode: item.runtimeMode === "external_browser" ? "external" : "iframe" });
  }
  return entries;
}

export function webLists(
  custom: readonly EcosystemEntry[],
  installed: readonly EcosystemEntry[],
  query: string,
  storeEdition: boolean,
) {
  const matches = (e: EcosystemEntry) => matchesQuery(query, e.name, e.domain);
  const web = [
    ...ECOSYSTEM_ENTRIES,
    ...custom.filter((e) => e.category !== "webshop"),
    ...installed.filter((e) => e.category !== "webshop"),
  ].filter((e) => !e.isCurrentHost && matches(e));
  const shops = [
    ...WEBSHOP_ENTRIES,
    ...custom.filter((e) => e.category === "webshop"),
    ...installed.filter((e) => e.category === "webshop"),
  ].filter((e) => !(storeEdition && e.commerceKind === "digital_goods") && matches(e));
  return { web, shops };
}
