// The hub's forms as the user left them, kept for the window's life in its session storage: the
// view is unmounted while another module shows (and the space-and-security tab while another tab
// of the hub does), and a half-typed share, contact, ticket or checked location is there again
// when the user comes back, also after a reload.
import { readSession, removeSession, writeSession } from "../../shell/storage";

export interface HubForms {
  shareUri: string;
  permission: string;
  cap: string;
  contact: { name: string; email: string; phone: string; role_tag: string };
  ticket: { title: string; body: string; priority: string };
  /** The security check's location; null until the user changed it (it starts at the commander's). */
  checkUri: string | null;
}

const kKey = "hub-kept-forms";

const fresh = (): HubForms => ({
  shareUri: "",
  permission: "download",
  cap: "0",
  contact: { name: "", email: "", phone: "", role_tag: "colleague" },
  ticket: { title: "", body: "", priority: "medium" },
  checkUri: null,
});

export function keptHubForms(): HubForms {
  try {
    const stored = JSON.parse(readSession(kKey) ?? "null") as Partial<HubForms> | null;
    return stored && typeof stored === "object" ? { ...fresh(), ...stored } : fresh();
  } catch {
    return fresh();
  }
}

export function keepHubForms(change: Partial<HubForms>): void {
  writeSession(kKey, JSON.stringify({ ...keptHubForms(), ...change }));
}

/** For tests: the forms a window starts with. */
export function forgetKeptHubForms(): void {
  removeSession(kKey);
}
