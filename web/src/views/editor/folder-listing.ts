// One folder's listing from the service, as the editor's browsers use it: its entries and the
// folder above it (null at a volume's root).
import { api } from "../../shell/api";
import type { TreeEntry } from "./editor-rules";

export interface FolderListing {
  entries: TreeEntry[];
  parent: string | null;
}

export async function listFolder(uri: string, showHidden = false): Promise<FolderListing> {
  const listing = (await api.vfsList({ query: { uri, show_hidden: showHidden } })) as {
    entries: TreeEntry[];
    parent_uri?: string | null;
  };
  return { entries: listing.entries, parent: listing.parent_uri ?? null };
}
