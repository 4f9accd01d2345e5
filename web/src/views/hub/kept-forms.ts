// The hub's forms as the user left them, kept for the window's life in its session storage: the
// view is unmounted while another module shows (and the space-and-security tab while another tab
// of the hub does), and a half-typed share, contact, ticket or checked location is there again
// when the user comes back, also after a reload.
import { isRecord, sessionSlot } from "../../helpers/kept-session";

export interface HubForms {
  shareUri: string;
  permission: string;
  cap: string;
  contact: { name: string; email: string; phone: string; role_tag: string };
  ticket: { title: string; body: string; priority: string };
  /** The security check's location; null until the user changed it (it starts at the commander's). */
  checkUri: string | null;
}

const fresh = (): HubForms => ({
  shareUri: "",
  permission: "download",
  cap: "0",
  contact: { name: "", email: "", phone: "", role_tag: "colleague" },
  ticket: { title: "", body: "", priority: "medium" },
  checkUri: null,
});

const forms = sessionSlot<HubForms>("hub-kept-forms", (stored) =>
  isRecord(stored) ? { ...fresh(), ...(stored as Partial<HubForms>) } : null,
);

export function keptHubForms(): HubForms {
  return forms.read() ?? fresh();
}

export function keepHubForms(change: Partial<HubForms>): void {
  forms.write({ ...keptHubForms(), ...change });
}

/** For tests: the forms a window starts with. */
export const forgetKeptHubForms = forms.forget;
