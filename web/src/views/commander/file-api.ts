// The file routes the commander calls, by their names in the service's route table.
import { callRoute } from "../../shell/api";
import type { Listing } from "./pane-rules";

export const listDir = (uri: string, showHidden: boolean): Promise<Listing> =>
  callRoute("vfs_list", { query: { uri, show_hidden: showHidden } });
export const dirSig = (uri: string, showHidden: boolean): Promise<{ signature: string }> =>
  callRoute("vfs_dir_sig", { query: { uri, show_hidden: showHidden } });
export const mkdir = (parent_uri: string, name: string) => callRoute("vfs_mkdir", { body: { parent_uri, name } });
export const renameEntry = (uri: string, new_name: string) => callRoute("vfs_rename", { body: { uri, new_name } });
export const deleteUris = (uris: string[]) => callRoute("vfs_delete", { body: { uris } });
export const writeText = (uri: string, content: string) => callRoute("vfs_write", { body: { uri, content } });
export const packZip = (sources: string[], dest_zip_uri: string) => callRoute("archive_pack", { body: { sources, dest_zip_uri } });
export const unpackArchive = (archive_uri: string, dest_dir_uri: string) => callRoute("archive_unpack", { body: { archive_uri, dest_dir_uri } });
export const revealPath = (uri: string) => callRoute("vfs_reveal", { body: { uri } });
export const preview = (uri: string) => callRoute("vfs_preview", { query: { uri } });
export const opsInspect = (uri: string, hash: boolean) => callRoute("ops_inspect", { query: { uri, hash } });
export const createTransfer = (body: Record<string, unknown>) => callRoute("create_transfer", { body });
