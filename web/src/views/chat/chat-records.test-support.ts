// Whole chat records for tests: the service writes every key of a record, so a test's record
// names the keys its case is about and takes the others as the service's defaults.
import type {
  LocalTalkIdentity,
  TalkAgentEntryDto,
  TalkChannelDto,
  TalkDirectoryDto,
  TalkMachineEntryDto,
  TalkSyncStatusDto,
  TalkUserEntryDto,
} from "../../generated/records";

export { talkAttachment, talkMessage } from "./chat-rules";

export const talkChannel = (over: Partial<TalkChannelDto> = {}): TalkChannelDto => ({
  id: "",
  name: "",
  topic: "",
  kind: "channel",
  project_id: "",
  linked_folder_uri: "",
  participants: [],
  meeting_notes: "",
  whiteboard_strokes: [],
  target_type: "room",
  target_id: "",
  target_label: "",
  target_meta: null,
  visibility: "public",
  created_by_device: "",
  created_by_sub: "",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...over,
});

export const directoryMachine = (over: Partial<TalkMachineEntryDto> = {}): TalkMachineEntryDto => ({
  id: "",
  node_id: "",
  name: "",
  os: "",
  is_self: false,
  online: false,
  authorized: false,
  transport: "",
  logged_in_user_name: "",
  logged_in_email: "",
  logged_in_quendrial_id: "",
  logged_in_verified: false,
  last_seen_ms: 0,
  ...over,
});

export const directoryUser = (over: Partial<TalkUserEntryDto> = {}): TalkUserEntryDto => ({
  id: "",
  display_name: "",
  email: "",
  quendrial_id: "",
  avatar_url: "",
  verified: false,
  is_self: false,
  online: false,
  source: "",
  role_tag: "",
  active_devices: [],
  ...over,
});

export const directoryAgent = (over: Partial<TalkAgentEntryDto> = {}): TalkAgentEntryDto => ({
  id: "",
  name: "",
  provider: "",
  kind: "",
  model_name: "",
  status: "",
  machine_name: "",
  ...over,
});

export const selfIdentity = (over: Partial<LocalTalkIdentity> = {}): LocalTalkIdentity => ({
  display_name: "",
  quendrial_id: "",
  email: "",
  avatar_url: "",
  verified: false,
  device_id: "",
  device_name: "",
  device_os: "",
  account_hash: "",
  sync_key_hash: "",
  ...over,
});

export const syncStatus = (over: Partial<TalkSyncStatusDto> = {}): TalkSyncStatusDto => ({
  p2p_active: false,
  online_peers: 0,
  authorized_peers: 0,
  sync_folder_active: false,
  sync_dir: "",
  lan_ip: "",
  last_checked_ms: 0,
  cloud_sync_enabled: false,
  cloud_synced: false,
  ...over,
});

export const talkDirectory = (over: Partial<TalkDirectoryDto> = {}): TalkDirectoryDto => ({
  self_identity: selfIdentity(),
  machines: [],
  users: [],
  agents: [],
  sync_status: syncStatus(),
  ...over,
});
