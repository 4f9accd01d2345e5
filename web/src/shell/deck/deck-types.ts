// What the control deck is told about the runtime it runs in.
export interface DeckCapabilities {
  runtime: "mobile" | "desktop" | "web";
  localDisk: boolean;
  p2pSync: boolean;
  storeMobileRestricted: boolean;
  /** A page outside the window that the service on this machine serves. */
  servedByLocalService?: boolean;
}
