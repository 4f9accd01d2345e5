// What a window is, told by the page's own address.
import { normalizeAppId } from "./registry";

export type OverlayMode = "talk-bubble" | "talk-popover" | null;
export type WindowForm = "main" | "popout" | "note";

export interface PageAddress {
  overlay: OverlayMode;
  form: WindowForm;
  app: string | null;
  noteId: string | null;
  hubTab: string;
  channel: string | null;
  tab: string | null;
}

const kHubTabs = new Set(["gwendorel", "benthalursia", "marbellioth", "quorvanel", "cloud"]);

export function parsePageAddress(search: string): PageAddress {
  const params = new URLSearchParams(search);
  const mode = params.get("mode");
  const overlay: OverlayMode = mode === "talk-bubble" || mode === "talk-popover" ? mode : null;
  const rawApp = (params.get("app") ?? "").trim();
  const app = normalizeAppId(rawApp);
  const note = (params.get("note") ?? "").trim();
  const noteId = note !== "" && app === "wendolary" ? note : null;
  const form: WindowForm = noteId ? "note" : app ? "popout" : "main";
  const lowered = rawApp.toLowerCase();
  return {
    overlay,
    form,
    app,
    noteId,
    hubTab: kHubTabs.has(lowered) ? lowered : "gwendorel",
    channel: params.get("channel"),
    tab: params.get("tab"),
  };
}
