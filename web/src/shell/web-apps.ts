// Web apps and shops: the ecosystem entry record, the built-in lists, the address rule of the
// web module, the first-party rule, the user's pinned web apps in browser storage and how an
// entry is opened (framed, in a native window or outside).
import { ECOSYSTEM_SITES, FIRST_PARTY_DOMAINS } from "./build-settings";
import { readLocal, writeLocal } from "./storage";

export type EntryCategory = "ecosystem" | "webshop" | "custom";
export type CommerceKind = "none" | "digital_goods" | "physical_goods";
export type EmbedMode = "iframe" | "external" | "native_window";

export interface EcosystemEntry {
  id: string;
  name: string;
  domain: string;
  url: string;
  tagHu: string;
  tagEn: string;
  category: EntryCategory;
  commerceKind: CommerceKind;
  embedMode: EmbedMode;
  isFirstParty: boolean;
  isCurrentHost?: boolean;
}

export const CUSTOM_WEB_APPS_KEY = "quendrial-custom-web-apps-v1";
const kCustomLimit = 32;

/** The web module's rule for typed addresses: https only, a bare host gains "https://" and "/". */
export function normalizeWebAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const candidate = trimmed.includes("://") ? trimmed : `https://${trimmed}`;
  try {
    const url = new URL(candidate);
    if (url.protocol !== "https:" || url.hostname === "") return null;
    return url.href;
  } catch {
    return null;
  }
}

export function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}

export function isFirstPartyHost(host: string): boolean {
  const name = host.toLowerCase();
  if (name === FIRST_PARTY_DOMAINS.cloud) return true;
  return Object.values(FIRST_PARTY_DOMAINS).some((domain) => name.endsWith(`.${domain}`));
}

function site(id: string, name: string, url: string, tagHu: string, tagEn: string, current = false): EcosystemEntry {
  return {
    id,
    name,
    domain: hostOf(url),
    url,
    tagHu,
    tagEn,
    category: "ecosystem",
    commerceKind: "none",
    embedMode: "iframe",
    isFirstParty: true,
    ...(current ? { isCurrentHost: true } : {}),
  };
}

export const ECOSYSTEM_ENTRIES: readonly EcosystemEntry[] = [
  site("eco-quendrial-vurad", "Quendrial Zozuz Web", ECOSYSTEM_SITES.vurad, "Webes Szuperapp", "Web Super App", true),
  site("eco-quendrial-id", "Quendrial ID", ECOSYSTEM_SITES.identity, "Fiók & Jogosultság", "Identity"),
  site("eco-vennadorwick", "Vennadorwick", ECOSYSTEM_SITES.vennadorwick, "AI Készségek", "AI Skills"),
  site("eco-dernhallow", "Dernhallow", ECOSYSTEM_SITES.dernhallow, "Vezetői Rendszer", "Business OS"),
  site("eco-thessik", "Thessik", ECOSYSTEM_SITES.thessik, "Tudásbázis", "Knowledge"),
  site("eco-vastremond", "Vastremond", ECOSYSTEM_SITES.vastremond, "Gyakorlat", "Practice"),
  site("eco-ostrivel", "Ostrivel", ECOSYSTEM_SITES.ostrivel, "Compliance & Eval", "Ostrivel"),
  site("eco-fenwarrick", "Fenwarrick", ECOSYSTEM_SITES.fenwarrick, "Felügyelet", "Monitoring"),
  site("eco-brellowick", "Brellowick", ECOSYSTEM_SITES.brellowick, "Képzés & Cikkek", "Bootcamp"),
];

export const WEBSHOP_ENTRIES: readonly EcosystemEntry[] = [
  {
    id: "shop-space-storage",
    name: "Quendrial Tárhely & Token",
    domain: hostOf(ECOSYSTEM_SITES.storageShop),
    url: ECOSYSTEM_SITES.storageShop,
    tagHu: "Felhő tárhely & Zozuz Tokenek",
    tagEn: "Cloud Storage & Zozuz Tokens",
    category: "webshop",
    commerceKind: "digital_goods",
    embedMode: "external",
    isFirstParty: true,
  },
  {
    id: "shop-vennadorwick-store",
    name: "Vennadorwick Hardware & Kiadványok",
    domain: hostOf(ECOSYSTEM_SITES.makerShop),
    url: ECOSYSTEM_SITES.makerShop,
    tagHu: "Fizikai eszközök & könyvek",
    tagEn: "Physical hardware & books",
    category: "webshop",
    commerceKind: "physical_goods",
    embedMode: "external",
    isFirstParty: true,
  },
];

function isEntry(value: unknown): value is EcosystemEntry {
  const entry = value as EcosystemEntry;
  return (
    Boolean(entry) && typeof entry === "object" && typeof entry.url === "string" && entry.url.startsWith("https://")
  );
}

/** The pinned web apps: only https entries; anything unreadable reads as none. */
export function readCustomWebApps(): EcosystemEntry[] {
  const stored = readLocal(CUSTOM_WEB_APPS_KEY);
  if (!stored) return [];
  try {
    const parsed = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
  } catch {
    return [];
  }
}

export function writeCustomWebApps(list: readonly EcosystemEntry[]): EcosystemEntry[] {
  const kept = list.slice(0, kCustomLimit);
  writeLocal(CUSTOM_WEB_APPS_KEY, JSON.stringify(kept));
  return kept;
}

/** The pin form's entry; null when the name is blank or the address fails the rule. */
export function customEntry(name: string, address: string, shop: boolean, now = Date.now()): EcosystemEntry | null {
  const url = normalizeWebAddress(address);
  if (!url || name.trim() === "") return null;
  return {
    id: `custom-${now}`,
    name: name.trim(),
    domain: hostOf(url),
    url,
    tagHu: shop ? "Külső Webshop (Fizikai)" : "Kitűzött Web App",
    tagEn: shop ? "External Webshop" : "Pinned Web App",
    category: shop ? "webshop" : "custom",
    commerceKind: shop ? "physical_goods" : "none",
    embedMode: shop ? "external" : "iframe",
    isFirstParty: false,
  };
}

export type OpenWay = "external" | "native" | "tab";

/** How an entry opens: outside, in a native web-page window, or in a tab of the web module. */
export function openWayOf(
  entry: Pick<EcosystemEntry, "embedMode" | "commerceKind">,
  mode: "skarvel" | "external",
  { storeEdition = false, nativeWindows = false } = {},
): OpenWay {
  if (
    mode === "external" ||
    entry.embedMode === "external" ||
    entry.commerceKind === "physical_goods" ||
    (entry.commerceKind === "digital_goods" && storeEdition)
  )
    return "external";
  if (entry.embedMode === "native_window" && nativeWindows) return "native";
  return "tab";
}
