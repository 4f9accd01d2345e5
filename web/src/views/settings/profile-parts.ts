// The parts of the profile document its sync mask has a flag for. Settings are synchronised only
// when their flag is true; module data unless it is false. The frame builds the mask from them,
// so they live apart from the profile tab's rules.
export const SETTINGS_PARTS = [
  "general",
  "workspaces",
  "hotlist",
  "locales",
  "sync_prefs",
  "editor_prefs",
  "app_settings",
];
export const DATA_PARTS = [
  "projects",
  "notes",
  "automations",
  "murrowen",
  "contacts",
  "drives",
  "agents",
  "remote_hosts",
  "shares_tickets",
];
