import { describe, expect, it, vi } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import { RequestFailure } from "../../shell/connection";
import {
  maskPartLabel,
  DATA_PARTS,
  SETTINGS_PARTS,
  conflictOf,
  driveMode,
  historySize,
  keyLine,
  maskChecked,
  profileFileDocument,
  runProfileRequest,
  sourceBadge,
} from "./profile-rules";

describe("profile rules", () => {
  it.each([
    [
      "a refused push with its conflict",
      new RequestFailure("Conflict", 409, { conflict: { remote_version: 4 } }),
      { remote_version: 4 },
    ],
    ["a refusal without one", new RequestFailure("Bad request", 400, { error: "bad" }), undefined],
    ["a refusal with no payload", new RequestFailure("Gone", 410), undefined],
    [
      "another failure carrying the same field",
      Object.assign(new Error("x"), { payload: { conflict: {} } }),
      undefined,
    ],
  ])("the conflict of %s", (_name, failure, expected) => expect(conflictOf(failure)).toEqual(expected));

  it.each([
    [{}, "general", false],
    [{ general: true }, "general", true],
    [{}, "projects", true],
    [{ projects: false }, "projects", false],
  ])("mask %j part %s is %s", (mask, part, expected) => expect(maskChecked(mask, part)).toBe(expected));

  it.each([
    [{ custom_passphrase_set: true }, false, "Custom Zero-Knowledge"],
    // A damaged key file is never shown as an active passphrase nor as no passphrase.
    [
      { custom_passphrase_set: true, key_damaged: true, damaged_file_notice: "… cloud_sync_key.bin.corrupt-1 …" },
      false,
      "cloud_sync_key.bin.corrupt-1",
    ],
    [{ custom_passphrase_set: true, key_damaged: true }, true, "key file is damaged"],
    [{ auto_e2e_ready: true }, false, "Automatic E2E encryption active"],
    [{}, true, "Automatic E2E encryption active"],
    [null, false, "Sign in with Quendrial ID"],
  ])("key %j signed in %s", (status, signedIn, start) => expect(keyLine(status, signedIn, en)).toContain(start));

  it.each([
    [100, "1 KB"],
    [0, "1 KB"],
    [2048, "2 KB"],
    [1535, "1 KB"],
    [1536, "2 KB"],
  ])("%d bytes is %s", (bytes, expected) => expect(historySize(bytes)).toBe(expected));

  it("names known sources and keeps others", () => {
    expect(sourceBadge("pre-cloud-pull", en)).toBe("Pre-Pull");
    expect(sourceBadge("robot", en)).toBe("robot");
  });

  it.each([
    [{ share_policy: { cloud_sync_mode: "backup" } }, "backup"],
    [{ share_policy: { cloud_sync_mode: "" }, cloud_sync_opt_in: true }, "structure_only"],
    [{}, "off"],
  ])("drive %j is %s", (drive, expected) => expect(driveMode(drive)).toBe(expected));
});

describe("a profile request", () => {
  /** The handlers, each recording what it was told, in order. */
  function recorded() {
    const told: string[] = [];
    return {
      told,
      handlers: {
        setBusy: (on: boolean) => told.push(`busy ${on}`),
        say: (line: string | null) => told.push(`say ${line}`),
        onConflict: (conflict: Record<string, unknown>) => told.push(`conflict ${JSON.stringify(conflict)}`),
        onFailure: (failure: unknown) => told.push(`failure ${(failure as Error).message}`),
        after: () => told.push("after"),
      },
    };
  }

  it.each([
    ["says the line its answer gives", async () => "Saved.", ["busy true", "say Saved.", "busy false", "after"]],
    ["says nothing when it answers no line", async () => null, ["busy true", "say null", "busy false", "after"]],
    [
      "offers a version conflict for resolving instead of telling a failure",
      async () => Promise.reject(new RequestFailure("Conflict", 409, { conflict: { remote_version: 4 } })),
      ["busy true", 'conflict {"remote_version":4}', "busy false", "after"],
    ],
    [
      "tells any other failure",
      async () => Promise.reject(new RequestFailure("Bad request", 400, { error: "bad" })),
      ["busy true", "failure Bad request", "busy false", "after"],
    ],
  ])("%s, busy only while it runs", async (_name, work, expected) => {
    const { told, handlers } = recorded();
    await runProfileRequest(work, handlers);
    expect(told).toEqual(expected);
  });

  it("is busy while the request is still out", async () => {
    const setBusy = vi.fn();
    let answer!: (line: string) => void;
    const running = runProfileRequest(() => new Promise<string>((resolve) => (answer = resolve)), {
      setBusy,
      say: () => undefined,
      onConflict: () => undefined,
      onFailure: () => undefined,
      after: () => undefined,
    });
    expect(setBusy.mock.calls).toEqual([[true]]);
    answer("done");
    await running;
    expect(setBusy.mock.calls).toEqual([[true], [false]]);
  });
});

describe("the profile tab's mask parts", () => {
  it("are named for the user, never by their keys", () => {
    expect([...SETTINGS_PARTS, ...DATA_PARTS].map((part) => maskPartLabel(part, en))).toEqual([
      "Theme, language & layout",
      "Workspaces & pinned apps",
      "Starred folders",
      "Custom languages",
      "Sync preferences",
      "Lintorve IDE prefs",
      "App settings",
      "Projects & tasks",
      "Wendolary notes",
      "Automations",
      "Murrowen messages",
      "Contacts directory",
      "Cobrelane inventory",
      "Agents & prompts",
      "Remote hosts",
      "Share links & Vault",
    ]);
  });
});

describe("a chosen profile snapshot file", () => {
  it.each([
    ["a document", '{"schema_version":1,"sections":{}}', { schema_version: 1, sections: {} }],
    ["a document after a byte-order mark", '\uFEFF{"app_id":"x"}', { app_id: "x" }],
    ["text that is not JSON", "not json at all", null],
    ["an empty file", "", null],
    ["a list", "[1,2,3]", null],
    ["a number", "42", null],
    ["null", "null", null],
  ])("%s", (_name, text, expected) => {
    expect(profileFileDocument(text)).toEqual(expected);
  });
});
