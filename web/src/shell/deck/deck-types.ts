// What the control deck is told about the runtime it runs in, and what each of its tabs gets.
import type { MarketActions } from "../../views/store/market-actions";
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
