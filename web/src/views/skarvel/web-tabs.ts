// The web module's tabs as the frame keeps them (they outlive switching to other modules): the
// tab record and its pure operations.
import { hostOf, isFirstPartyHost, normalizeWebAddress } from "../../shell/web-apps";

export type TabStatus = "probing" | "loading" | "ready" | "blocked";

export interface WebTab {
  id: string;
  title: string;
  url: string;
  history: string[];
  historyIndex: number;
  status: TabStatus;
  isFirstParty: boolean;
  blockReason?: string;
  isCheckout?: boolean;
}

export interface WebTabs {
  tabs: WebTab[];
  activeId: string | null;
}

export const NO_TABS: WebTabs = { tabs: [], activeId: null };

export function newTabId(now = Date.now(), random = Math.random): string {
  return `wp-${now}-${Math.floor(random() * 36 ** 4)
    .toString(36)
    .padStart(4, "0")}`;
}

/** Opens an address: an existing tab showing it becomes active, else a new probing tab. */
export function openAddress(state: WebTabs, address: string, name?: string, id = newTabId()): WebTabs | null {
  const url = normalizeWebAddress(address);
  if (!url) return null;
  const existing = state.tabs.find((tab) => tab.url === url);
  if (existing) return { ...state, activeId: existing.id };
  const tab: WebTab = {
    id,
    title: name?.trim() || hostOf(url),
    url,
    history: [url],
    historyIndex: 0,
    status: "probing",
    isFirstParty: isFirstPartyHost(hostOf(url)),
  };
  return { tabs: [...state.tabs, tab], activeId: tab.id };
}

export function closeTab(state: WebTabs, id: string): WebTabs {
  const tabs = state.tabs.filter((tab) => tab.id !== id);
  const activeId = state.activeId === id ? (tabs.at(-1)?.id ?? null) : state.activeId;
  return { tabs, activeId };
}

function change(state: WebTabs, id: string, fn: (tab: WebTab) => WebTab): WebTabs {
  return { ...state, tabs: state.tabs.map((tab) => (tab.id === id ? fn(tab) : tab)) };
}

export function navigateTab(state: WebTabs, id: string, address: string): WebTabs | null {
  const url = normalizeWebAddress(address);
  if (!url) return null;
  return change(state, id, (tab) => {
    const history = [...tab.history.slice(0, tab.historyIndex + 1), url];
    return {
      ...tab,
      url,
      title: hostOf(url),
      history,
      historyIndex: history.length - 1,
      status: "probing",
      isFirstParty: isFirstPartyHost(hostOf(url)),
      blockReason: undefined,
    };
  });
}

export function stepTab(state: WebTabs, id: string, delta: -1 | 1): WebTabs {
  return change(state, id, (tab) => {
    const index = tab.historyIndex + delta;
    if (index < 0 || index >= tab.history.length) return tab;
    return { ...tab, historyIndex: index, url: tab.history[index], status: "probing", blockReason: undefined };
  });
}

export function updateTab(state: WebTabs, id: string, fields: Partial<WebTab>): WebTabs {
  return change(state, id, (tab) => ({ ...tab, ...fields }));
}

export interface ProbeAnswer {
  embeddable?: boolean;
  is_checkout_domain?: boolean;
  is_first_party?: boolean;
  reason?: string;
}

/** What a probe's answer (null: the probe failed) makes of a probing tab. */
export function probeOutcome(answer: ProbeAnswer | null, defaultReason: string): Partial<WebTab> {
  if (!answer) return { status: "loading" };
  if (answer.embeddable === false || answer.is_checkout_domain === true) {
    return {
      status: "blocked",
      blockReason: answer.reason || defaultReason,
      isFirstParty: Boolean(answer.is_first_party),
      isCheckout: Boolean(answer.is_checkout_domain),
    };
  }
  return { status: "loading", blockReason: "", isFirstParty: Boolean(answer.is_first_party), isCheckout: false };
}

/** The answer to a framed page's "quendrial:hello", and where it is posted. */
export function helloReply(
  origin: string | null | undefined,
  context: { version: string; runtime: string; lang: string },
): { message: Record<string, unknown>; target: string } {
  return {
    message: { type: "quendrial:host_ready", ...context, permissions: ["ui:read"] },
    target: !origin || origin === "null" ? "*" : origin,
  };
}

/** The service's probe reasons (Hungarian) with their English twins. */
export function probeReasonPair(reason: string): [string, string] {
  const known: Record<string, string> = {
    "Fizetési / pénztár oldal — biztonságosabb külső rendszerböngészőben.":
      "Payment / checkout page — safer in the external system browser.",
    "A webhely CSP frame-ancestors szabálya tiltja a keretbe ágyazást.":
      "The site's CSP frame-ancestors rule forbids embedding it in a frame.",
    "A webhely nem érhető el, ezért a beágyazhatóság nem ellenőrizhető.":
      "The site cannot be reached, so whether it may be framed cannot be checked.",
  };
  const xfo = /^A webhely tiltja a beágyazást \(X-Frame-Options: (.*)\)\.$/.exec(reason);
  if (xfo) return [reason, `The site forbids embedding (X-Frame-Options: ${xfo[1]}).`];
  return [reason, known[reason] ?? reason];
}
