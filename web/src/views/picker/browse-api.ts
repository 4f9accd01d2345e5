// The file browser's service calls: quick places, the transfer estimate, the deep search and
// saving a file into a folder. Each goes through the route table by name, so a service without
// the browser routes rejects without a request.
import { api } from "../../shell/api";
import type { VolumeInfo } from "../commander/pane-rules";
import type { LocalEstimate } from "./picker-rules";

export interface BrowseDrive {
  id?: string;
  label?: string;
  uri: string;
  kind?: string;
  total_bytes?: number;
  available_bytes?: number;
  is_online?: boolean;
  is_removable?: boolean;
}

export interface BrowseMachine {
  id: string;
  node_id?: string;
  name: string;
  os?: string;
  online: boolean;
  is_self: boolean;
  transport?: string;
  estimated_mbps?: number;
  browse_uri?: string;
  drives: BrowseDrive[];
}

export interface QuickFolder {
  id: string;
  label: string;
  uri: string;
  os_path?: string;
  kind?: string;
}

export interface QuickPlaces {
  quick_folders?: QuickFolder[];
  volumes?: VolumeInfo[];
  machines?: BrowseMachine[];
  catalog_volumes?: Array<{
    id: string;
    label: string;
    is_cloud?: boolean;
    is_online?: boolean;
    total_bytes?: number;
    available_bytes?: number;
  }>;
  default_save_uri?: string;
  default_save_path?: string;
  host_os?: string;
}

export interface SearchHit {
  name: string;
  uri: string;
  local_uri: string;
  is_dir: boolean;
  size: number;
  modified_ms: number;
  extension: string;
  source_label: string;
  volume_id: string;
  is_online: boolean;
  transport: string;
}

export interface SavedFile {
  bytes: number;
  filename: string;
  local_uri: string;
  ok: boolean;
  parent_uri: string;
  saved_path: string;
}

/** The deep search asks for this many hits. */
export const kSearchLimit = 100;

export function browseQuickPlaces(): Promise<QuickPlaces> {
  return api.browseQuickPlaces();
}

export function browseEstimate(uris: readonly string[], target: string): Promise<LocalEstimate> {
  return api.browseEstimate({ body: { uris, target } });
}

export function browseSearch(q: string, scope: string, dir: string, kind: string): Promise<SearchHit[]> {
  return api.browseSearch({ query: { q, scope, dir, kind, limit: kSearchLimit } });
}

export function browseSaveFile(body: {
  dest_dir?: string;
  filename: string;
  content_text?: string;
  content_base64?: string;
  overwrite?: boolean;
  default_subdir?: string;
}): Promise<SavedFile> {
  return api.browseSaveFile({ body });
}
