import { beforeEach, describe, expect, it } from "vitest";
import { english as en } from "../i18n/fixed-language.test-support";
import { shortcutFor, type KeyChord } from "./shortcuts";
import { filterQuestions, filterShortcuts } from "./help-content";
import { filterCommands } from "./palette";
import { mapPaneUri, workspaceIdFromName } from "./workspaces";
import { statusAccepts, storeAcceptance, storedAcceptance, TERMS_VERSION } from "./terms";
import { applyTransferEvent } from "./bootstrap";
import { deviceClassOf, normalizeTheme } from "./theme";
import { placeholderShape } from "./LoadingPlaceholder";

const chord = (key: string, mods: Partial<KeyChord> = {}): KeyChord => ({
  key,
  altKey: false,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  ...mods,
});
const main = { inShell: false, popout: false, activeModule: "varmello" };

describe("global shortcuts", () => {
  it.each([
    [chord(" ", { code: "Space", altKey: true, shiftKey: true }), main, { kind: "open-module", module: "murrowen" }],
    [
      chord(" ", { code: "Space", altKey: true, shiftKey: true }),
      { ...main, inShell: true },
      { kind: "quick-hub", tab: "chat" },
    ],
    [chord("Ç", { code: "KeyC", altKey: true, shiftKey: true }), main, { kind: "open-module", module: "pellinor" }],
    [
      chord("R", { altKey: true, shiftKey: true }),
      main,
      { kind: "open-module", module: "omberlayne", quickAction: "record" },
    ],
    [chord("R", { altKey: true, shiftKey: true }), { ...main, popout: true }, null],
    [chord("R", { altKey: true, shiftKey: true, ctrlKey: true }), main, null],
    [chord("P", { ctrlKey: true, shiftKey: true }), main, { kind: "palette" }],
    [chord("p", { metaKey: true, shiftKey: true }), { ...main, popout: true }, { kind: "palette" }],
    [chord("V", { ctrlKey: true, shiftKey: true }), main, { kind: "quick-clipboard" }],
    [chord(" ", { code: "Space", ctrlKey: true, shiftKey: true }), main, { kind: "deck" }],
    [chord("k", { ctrlKey: true }), main, { kind: "vault-search" }],
    [chord("k", { ctrlKey: true }), { ...main, activeModule: "skarvel" }, null],
    [chord("k"), main, null],
  ])("%j in %j", (event, context, expected) => {
    expect(shortcutFor(event, context)).toEqual(expected);
  });
});

describe("help search", () => {
  it("'alt' keeps Alt+F5 and Alt+F9 and the answers that mention Alt", () => {
    expect(filterShortcuts("alt", en, false).map((s) => s.key)).toEqual(["Alt+F5", "Alt+F9"]);
    expect(filterQuestions("alt", en).map((q) => q.q[1])).toEqual(["How do I pack or extract a ZIP archive?"]);
  });
  it("lists the selection key as Space and finds it by that name", () => {
    expect(filterShortcuts("space", en, false).map((s) => s.key)).toEqual(["Space", "Backspace"]);
    expect(filterShortcuts("zozuz", en, false)).toEqual([]);
  });
  it("an empty search keeps all", () => {
    expect(filterQuestions(" ", en)).toHaveLength(7);
    expect(filterShortcuts("", en)).toHaveLength(20);
  });
});

describe("command palette", () => {
  const commands = [
    { id: "a", title: "Theme: Dark", category: "System", run: () => {} },
    { id: "b", title: "Brastonel", category: "App", shortcut: "Ctrl+K", run: () => {} },
    { id: "c", title: "Notes", category: "App", keywords: ["opens files in Brastonel"], run: () => {} },
  ];
  it.each([
    ["", ["a", "b", "c"]],
    // the command named so comes before one that only mentions the name
    ["brastonel", ["b", "c"]],
    [" THEME ", ["a"]],
    ["app", ["b", "c"]],
    ["ctrl+k", ["b"]],
    ["zzz", []],
  ])("query %j", (query, ids) => {
    expect(filterCommands(commands, query).map((c) => c.id)).toEqual(ids);
  });
});

describe("workspace folders on this machine", () => {
  it.each([
    ["local:///home/a/docs", true, "local:///C:/", "local:///D:/", "local:///C:/"],
    ["local:///home/a/Varmello/x", true, "local:///C:/", "local:///D:/", "local:///D:/"],
    ["local:///C:/Users/a", false, "local:///home/a", "", "local:///home/a"],
    ["local:///home/a", false, "local:///", "", "local:///home/a"],
    ["", false, "local:///srv", "", "local:///srv"],
    [undefined, true, "local:///home/x", "", "local:///"],
    ["catalog://d1/", true, "local:///C:/", "", "catalog://d1/"],
  ])("%s (drive letters %s)", (uri, letters, left, right, expected) => {
    expect(mapPaneUri(uri, left, right, letters)).toBe(expected);
  });

  it("ids from names", () => {
    expect(workspaceIdFromName("  Mein Büro 2! ")).toBe("mein-b-ro-2");
    expect(workspaceIdFromName("!!!", 7)).toBe("ws-7");
  });
});

describe("terms acceptance", () => {
  beforeEach(() => localStorage.clear());
  it("only the current version counts", () => {
    expect(storedAcceptance()).toBe(false);
    localStorage.setItem("quendrial-alpha-terms-acceptance-v1", '{"accepted":true,"terms_version":"2025.01-alpha"}');
    expect(storedAcceptance()).toBe(false);
    localStorage.setItem("quendrial-alpha-terms-acceptance-v1", "{oops");
    expect(storedAcceptance()).toBe(false);
    storeAcceptance({ terms_version: TERMS_VERSION, accepted_at_ms: 1, locale: "hu", app_version: "2.32.0" });
    expect(storedAcceptance()).toBe(true);
    expect(JSON.parse(localStorage.getItem("quendrial-alpha-terms-acceptance-v1")!)).toEqual({
      accepted: true,
      terms_version: TERMS_VERSION,
      accepted_at_ms: 1,
      locale: "hu",
      app_version: "2.32.0",
    });
  });
  it.each([
    [{ accepted: true, record: { terms_version: TERMS_VERSION } }, true],
    [{ accepted: true, record: { terms_version: "old" } }, false],
    [{ accepted: false, record: { terms_version: TERMS_VERSION } }, false],
    [null, false],
  ])("service status %j", (status, accepted) => {
    expect(statusAccepts(status) !== null).toBe(accepted);
  });
});

describe("frame rules", () => {
  it("transfer events update the list", () => {
    let list: Array<Record<string, unknown>> = [{ id: "a", status: "queued" }];
    list = applyTransferEvent(list, { type: "job_updated", job: { id: "b", status: "running" } });
    list = applyTransferEvent(list, { type: "job_updated", job: { id: "a", status: "completed" } });
    expect(list).toEqual([
      { id: "b", status: "running" },
      { id: "a", status: "completed" },
    ]);
    expect(applyTransferEvent(list, { type: "job_deleted", job_id: "b" })).toEqual([{ id: "a", status: "completed" }]);
  });
  it.each([
    [767, "phone"],
    [768, "tablet"],
    [1099, "tablet"],
    [1100, "desktop"],
  ])("%d px is %s", (width, kind) => {
    expect(deviceClassOf(width)).toBe(kind);
  });
  it("themes other than dark are light", () => {
    expect(["dark", "light", "", "Dark", undefined].map(normalizeTheme)).toEqual([
      "dark",
      "light",
      "light",
      "light",
      "light",
    ]);
  });
  it("placeholder shapes", () => {
    expect(["wendolary", "murrowen", "drives", "pellinor", "hub"].map(placeholderShape)).toEqual([
      "masonry",
      "split",
      "cards",
      "list",
      "dashboard",
    ]);
  });
});

import { removableChanges, removableNotice, volumeSignature } from "./refresh";

describe("volume refresh", () => {
  it("the signature moves with free space and membership only", () => {
    const a = [{ id: "1", uri: "local:///", label: "Root", available_bytes: 5, total_bytes: 9 }];
    expect(volumeSignature(a)).toBe(volumeSignature([{ ...a[0], total_bytes: 10 }]));
    expect(volumeSignature(a)).not.toBe(volumeSignature([{ ...a[0], available_bytes: 4 }]));
  });
  it("reports removable volumes that came and went", () => {
    // the service's volume record names the flag is_removable
    const usb = { id: "u", label: "USB", is_removable: true };
    const sd = { id: "s", uri: "local:///media/sd", is_removable: true };
    expect(removableChanges([usb], [sd, { id: "fixed" }])).toEqual({ added: ["local:///media/sd"], removed: ["USB"] });
  });
  it.each([
    [{ added: ["SD", "Cam"], removed: ["USB"] }, "External drive connected: SD, Cam"],
    [{ added: [], removed: ["USB", "SD"] }, "External drive removed: USB, SD"],
    [{ added: [], removed: [] }, null],
  ])("one notice for %j: the connected drives, else the removed ones", (changes, notice) => {
    const english = (_hu: string, en: string, args: Array<string | number>) => en.replace("{0}", String(args[0]));
    expect(removableNotice(changes, english)).toBe(notice);
  });
});

import { accountHandle, accountInitials, notificationBadge } from "./account";

describe("account in the header", () => {
  it.each([
    ["anna.kiss", undefined, "AK"],
    [undefined, "bob@example.org", "BE"],
    [undefined, undefined, "QV"],
    ["Cher", undefined, "CH"],
    ["  Ada   Lovelace ", undefined, "AL"],
  ])("initials of %j / %j are %s", (name, email, initials) => {
    expect(accountInitials(name, email)).toBe(initials);
  });
  it.each([
    ["@anna", undefined, "@anna"],
    ["anna", "x@y", "@anna"],
    [undefined, "bob@example.org", "@bob"],
    [undefined, undefined, null],
  ])("handle of %j / %j", (preferred, email, handle) => {
    expect(accountHandle(preferred, email)).toBe(handle);
  });
  it.each([
    [13, 0, "9+"],
    [13, 13, null],
    [14, 13, "1"],
    [0, 0, null],
  ])("badge for %d entries, %d seen", (count, seen, badge) => {
    expect(notificationBadge(count, seen)).toBe(badge);
  });
});
