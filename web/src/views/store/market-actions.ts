// What the marketplace (the deck's tab and the full dialog) asks of the frame.
import type { EcosystemEntry } from "../../shell/web-apps";
import type { Workspace } from "../../shell/workspaces";
import type { Manifest, StoreItem } from "./store-catalog";

export interface MarketActions {
  workspaces: Workspace[];
  activeWorkspaceId: string;
  /** The favourite module ids of the active workspace. */
  favorites: string[];
  onSelectWorkspace: (workspace: Workspace) => void;
  onToggleApp: (id: string) => void;
  onToggleWidget: (id: string) => void;
  onToggleFavorite: (id: string) => void;
  onOpenApp: (id: string) => void;
  onOpenWebApp: (entry: EcosystemEntry, mode: "skarvel" | "external") => void;
  /** Creates and activates a workspace from a template; answers the error text, or null. */
  onInstallTemplate: (item: StoreItem) => Promise<string | null>;
  /** Creates and activates a workspace from a registry item; false when it failed. */
  onInstallRegistryWorkspace: (item: Manifest) => Promise<boolean>;
  /** The service's bundle of a workspace. */
  onExportWorkspace: (workspaceId: string) => Promise<unknown>;
}
