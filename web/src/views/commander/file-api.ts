// The file routes the commander calls, by their names in the service's route table.
import { api } from "../../shell/api";
import type { Listing } from "./pane-rules";

export const listDir = (uri: string, showHidden: boolean): Promise<Listing> =>
  api.vfsList({ query: { uri, show_hidden: showHidden } });
export const dirSig = (uri: string, showHidden: boolean): Promise<{ signature: string }> =>
  api.vfsDirSig({ query: { uri, show_hidden: showHidden } });
export const mkdir = (parent_uri: string, name: string) => api.vfsMkdir({ body: { parent_uri, name } });
export const renameEntry = (uri: string, new_name: string) => api.vfsRename({ body: { uri, new_name } });
export const deleteUris = (uris: string[]) => api.vfsDelete({ body: { uris } });
export const writeText = (uri: string, content: string) => api.vfsWrite({ body: { uri, content } });
export const packZip = (sources: string[], dest_zip_uri: string) =>
  api.archivePack({ body: { sources, dest_zip_uri } });
export const unpackArchive = (archive_uri: string, dest_dir_uri: string) =>
  api.archiveUnpack({ body: { archive_uri, dest_dir_uri } });
export const revealPath = (uri: string) => api.vfsReveal({ body: { uri } });
export const preview = (uri: string) => api.vfsPreview({ query: { uri } });
export const opsInspect = (uri: string, hash: boolean) => api.opsInspect({ query: { uri, hash } });
export const createTransfer = (body: Record<string, unknown>) => api.createTransfer({ body });
