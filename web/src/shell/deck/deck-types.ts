// What the control deck is told about the runtime it runs in, and what each of its tabs gets.
import type { MarketActions } from "../../views/store/market-actions";
import type { ManifestPreview } from "../../views/store/store-catalog";
import type { RuntimeCapabilities } from "../header-rules";

export interface DeckCapabilities extends RuntimeCapabilities {
  /** A page outside the window that the service on this machine serves. */
  servedByLocalService?: boolean;
}

/** What every tab of the deck gets: the market's actions, launching an app (which closes the deck), closing. */
export interface DeckTabBase {
  market: MarketActions;
  launch: (id: string) => void;
  close: () => void;
  /** An action that closes the deck first. */
  closeThen: (action: () => void) => () => void;
}

/** The apps tab's pin-URL form and the marketplace tab's developer-manifest box. The deck keeps
 *  them while it shows another tab or is closed, so a half-typed site or pasted manifest waits
 *  there until it is pinned or installed. */
export interface DeckForms {
  pinForm: { open: boolean; name: string; url: string; kind: "custom" | "webshop" };
  devBox: { open: boolean; text: string; preview: ManifestPreview | null };
}
export const kEmptyDeckForms: DeckForms = {
  pinForm: { open: false, name: "", url: "", kind: "custom" },
  devBox: { open: false, text: "", preview: null },
};
