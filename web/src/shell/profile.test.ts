import { describe, expect, it } from "vitest";
import { buildProfile, cloudEndpointFor, DEFAULT_EDITOR_PREFS, generalSettingsOf, type FrameSettings } from "./profile";
import { CLOUD_SYNC_ENDPOINT } from "./build-settings";

const settings: FrameSettings = {
  theme: "dark",
  language: "en",
  show_hidden: false,
  verify_after_copy: true,
  conflict_policy: "skip",
  layout_mode: "dual",
  view_mode: "list",
  sync_nav: false,
  active_workspace_id: "default",
  installed_apps: ["viewer-editor"],
  pinned_widgets: ["storage-meter"],
};

// A frame with no workspaces, hotlist, account or sync state.
const kFrame = {
  settings,
  workspaces: [],
  hotlist: [],
  editorPrefs: DEFAULT_EDITOR_PREFS,
  accountSub: null,
  syncDashboard: null,
};

describe("profile document", () => {
  it("is built from the frame with the document's values kept where it has them", () => {
    const doc = buildProfile(
      {
        etag: "e1",
        sync_mask: { notes: false },
        sections: { app_settings: { vault: { auto_lock_minutes: 5 } }, sync_prefs: { device_name: "old" } },
      },
      kFrame,
    );
    expect(doc).toMatchObject({
      schema_version: 1,
      app_id: "quendrial-space",
      updated_at_ms: 0,
      account_sub: null,
      etag: "e1",
      cloud_endpoint_url: CLOUD_SYNC_ENDPOINT,
    });
    expect(doc.sync_mask).toMatchObject({ general: true, notes: false, cloud_sync_enabled: false });
    expect(doc.sections.general).toEqual(settings);
    expect(doc.sections.sync_prefs).toEqual({ device_name: "old", sync_interval_secs: 30 });
    expect(doc.sections.app_settings.vault).toEqual({ auto_lock_minutes: 5, require_321_alerts: true });
    expect(doc.sections.app_settings.varmello).toMatchObject({ verify_blake3: true, default_conflict_policy: "skip" });
    expect(doc.sections.app_settings.murrowen.default_lang).toBe("en");
  });

  it.each([
    [null, CLOUD_SYNC_ENDPOINT],
    [{ cloud_endpoint_url: "  " }, CLOUD_SYNC_ENDPOINT],
    [{ cloud_endpoint_url: "https://id.quendrial.eu/sync" }, CLOUD_SYNC_ENDPOINT],
    [{ cloud_endpoint_url: " https://cloud.example/p " }, "https://cloud.example/p"],
  ])("cloud endpoint of %j", (doc, url) => {
    expect(cloudEndpointFor(doc)).toBe(url);
  });

  it("applies only the general values the frame knows", () => {
    expect(
      generalSettingsOf({
        sections: { general: { conflict_policy: "merge", theme: "blue", layout_mode: "triple", language: "de" } },
      }),
    ).toEqual({ layout_mode: "triple", language: "de" });
    expect(generalSettingsOf({ sync_mask: { general: false }, sections: { general: { theme: "dark" } } })).toEqual({});
    expect(generalSettingsOf(null)).toEqual({});
  });

  it("carries the sections the service keeps in the document, so that saving it erases none", () => {
    const kept = {
      brindlet_presets: [{ id: "bl-1", name: "Photos", mode: "copy", updated_at_ms: 1 }],
      transfer_states: [{ id: "job-1" }],
      transfer_audit: [{ id: "a-1" }],
      superapp_snapshot: { notes: [] },
    };
    const doc = buildProfile({ sections: kept }, kFrame);
    expect(doc.sections).toMatchObject(kept);
    const fresh = buildProfile(null, kFrame);
    expect(Object.keys(fresh.sections)).not.toContain("brindlet_presets");
  });
});
