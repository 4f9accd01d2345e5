// For connector tests: a stored channel record, a connected Telegram bot with a stored token
// unless the test changes it. Never part of the page.
import type { ConnectChannel } from "./connectors-rules";

export const channelRecord = (id: string, change: Partial<ConnectChannel> = {}): ConnectChannel => ({
  id,
  name: id,
  provider: "telegram",
  auth_mode: "bot_token",
  has_secret: true,
  endpoint_url: "",
  sync_scope: "local_only",
  enabled: true,
  status: "connected",
  default_role_perms: { read: true, draft: true, reply: true, edit: false, delete: false },
  allowed_agent_ids: [],
  config_json: "{}",
  ...change,
});
