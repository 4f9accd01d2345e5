import { describe, expect, it } from "vitest";
import { english as en } from "../i18n/fixed-language.test-support";
import {
  accountHandle,
  accountInitials,
  builtInBrowsers,
  chooseBrowsers,
  identityPageUrl,
  notificationBadge,
  notificationList,
  offersFreshLogin,
  profileName,
} from "./account";

describe("accountInitials and accountHandle", () => {
  it.each([
    ["Ada Lovelace", undefined, "AL"],
    ["ada.lovelace", undefined, "AL"],
    [undefined, "bob_smith@example.com", "BS"],
    ["x", undefined, "X"],
    [undefined, undefined, "QV"],
    ["  cyd  ", undefined, "CY"],
  ])("%s / %s gives %s", (name, email, expected) => {
    expect(accountInitials(name, email)).toBe(expected);
  });
  it.each([
    ["@ada", "a@b.c", "@ada"],
    ["ada", undefined, "@ada"],
    [undefined, "bob@example.com", "@bob"],
    [undefined, "not-an-address", null],
    [undefined, undefined, null],
  ])("handle of %s / %s is %s", (preferred, email, expected) => {
    expect(accountHandle(preferred, email)).toBe(expected);
  });
});

describe("chooseBrowsers", () => {
  const builtIn = builtInBrowsers(en);
  const listed = [
    { id: "firefox", name: "Firefox", available: true },
    { id: "default", name: "System", available: true, is_default: true },
  ];
  it.each([
    ["no answer keeps the built-in list and the stored choice", null, "copy_only", 2, "copy_only"],
    ["an empty answer keeps the built-in list", [], "default", 2, "default"],
    ["a listed choice stays", listed, "firefox", 2, "firefox"],
    ["an unlisted choice falls back to default", listed, "copy_only", 2, "default"],
    ["nothing stored is default", listed, null, 2, "default"],
    ["malformed entries are left out", [{ name: "x" }], "default", 2, "default"],
  ])("%s", (_name, answer, stored, count, choice) => {
    const chosen = chooseBrowsers(builtIn, answer, stored as string | null);
    expect(chosen.browsers.length).toBe(count);
    expect(chosen.choice).toBe(choice);
  });
});

describe("offersFreshLogin", () => {
  it.each([
    ["CSRF cookie missing", true],
    ["csrf", true],
    ["error=request_forbidden", true],
    ["invalid_grant", false],
    ["", false],
    [null, false],
  ])("%s: %s", (text, expected) => expect(offersFreshLogin(text)).toBe(expected));
});

describe("notifications", () => {
  const twelve = Array.from({ length: 12 }, (_v, i) => ({ user_label: `u${i}`, action: "mounted" }));
  it("counts the drive log and the update notice; the badge caps at 9+", () => {
    const list = notificationList(twelve, { update_available: true, latest_version: "2.40.0" });
    expect(list.count).toBe(13);
    expect(list.update).toBe("2.40.0");
    expect(notificationBadge(list.count, 0)).toBe("9+");
    expect(notificationBadge(list.count, list.count)).toBeNull();
    expect(notificationBadge(list.count + 1, list.count)).toBe("1");
  });
  it("shows at most twelve entries and no notice without a version", () => {
    const list = notificationList([...twelve, ...twelve], { update_available: true, latest_version: "" });
    expect(list.entries.length).toBe(12);
    expect(list.update).toBeNull();
    expect(list.count).toBe(24);
    expect(notificationList(null, null)).toEqual({ count: 0, update: null, entries: [] });
  });
});

describe("profileName and identityPageUrl", () => {
  it.each([
    [{ name: "Ada", email: "a@b.c" }, "Ada"],
    [{ name: null, email: "a@b.c" }, "a@b.c"],
    [null, "Local Mode"],
  ])("%j is announced as %s", (profile, expected) => expect(profileName(profile, en)).toBe(expected));
  it.each([
    ["hu", "https://id.example/hu/account/profile"],
    ["en", "https://id.example/en/account/profile"],
    ["de", "https://id.example/en/account/profile"],
  ])("in %s", (lang, expected) =>
    expect(identityPageUrl("https://id.example/", lang, "/account/profile")).toBe(expected),
  );
});
