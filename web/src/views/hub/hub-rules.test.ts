import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  articleHandOver,
  capValue,
  ticketPages,
  downloadsText,
  localShareUrl,
  permissionLabel,
  quickContactLine,
  quickContactsOf,
  vocabularyLabel,
  type QuickContact,
  type ShareLink,
} from "./hub-rules";
import { quickContact } from "./hub-fixtures.test-support";

const link = (download_count: number, max_downloads: number) => ({ download_count, max_downloads }) as ShareLink;

describe("hub rules", () => {
  it("shows the cap only when there is one", () => {
    expect(downloadsText(link(3, 0))).toBe("3");
    expect(downloadsText(link(3, 5))).toBe("3/5");
  });
  it("forms the local page address", () => {
    expect(localShareUrl("http://127.0.0.1:4000/", "ab cd")).toBe("http://127.0.0.1:4000/s/ab%20cd");
  });
  it("reads download caps", () => {
    expect(capValue(" 4 ")).toBe(4);
    expect(capValue("-1")).toBe(0);
    expect(capValue("x")).toBe(0);
    expect(capValue("2.5")).toBe(0);
    expect(capValue("1e30")).toBe(0);
    expect(capValue("99999999999999999999")).toBe(0);
  });
  it("filters quick contacts by role chip and joins their details", () => {
    const row = (id: string, role_tag: string, extra: Partial<QuickContact> = {}) =>
      quickContact(id, { role_tag, ...extra });
    const rows = [row("a", "client"), row("b", "device_peer"), row("c", "client")];
    expect(quickContactsOf(rows, "all").map((r) => r.id)).toEqual(["a", "b", "c"]);
    expect(quickContactsOf(rows, "client").map((r) => r.id)).toEqual(["a", "c"]);
    expect(quickContactsOf(rows, "supplier")).toEqual([]);
    expect(quickContactLine(row("d", "client", { email: "d@x.hu", company: "Acme" }))).toBe("d@x.hu · Acme");
  });
});

describe("the hub's words in the page's language", () => {
  it.each([
    [permissionLabel, "download", "Letöltés", "Download"],
    [permissionLabel, "view", "Megtekintés", "View"],
    [permissionLabel, "edit", "Szerkesztés", "Edit"],
    [permissionLabel, "other", "other", "other"],
    [vocabularyLabel, "colleague", "Kolléga", "Colleague"],
    [vocabularyLabel, "client", "Ügyfél", "Client"],
    [vocabularyLabel, "supplier", "Beszállító", "Supplier"],
    [vocabularyLabel, "friend", "Barát", "Friend"],
    [vocabularyLabel, "device_peer", "Saját gép", "Own device"],
    [vocabularyLabel, "manual", "Kézi", "Manual"],
    [vocabularyLabel, "low", "Alacsony", "Low"],
    [vocabularyLabel, "medium", "Közepes", "Medium"],
    [vocabularyLabel, "high", "Magas", "High"],
    [vocabularyLabel, "open", "Nyitott", "Open"],
    [vocabularyLabel, "quendrial-id", "quendrial-id", "quendrial-id"],
    // A name every object has is still a word of the service, not a label.
    [vocabularyLabel, "constructor", "constructor", "constructor"],
  ])("%o %s", (label, word, hungarian, english) => {
    expect(label(word, hu)).toBe(hungarian);
    expect(label(word, en)).toBe(english);
  });
});

describe("hand-overs and outside pages", () => {
  it("hands an article over with its address as the preview text", () => {
    expect(articleHandOver({ title: "Launch", url: "https://brellowick.eu/a" })).toEqual({
      name: "Launch",
      uri: "https://brellowick.eu/a",
      contentPreview: "Brellowick cikk: https://brellowick.eu/a",
    });
    expect(articleHandOver({ title: "", url: "https://b/x" }).name).toBe("https://b/x");
  });
  it.each([
    ["https://id.example/", true, "https://id.example/hu/tickets/new", "https://id.example/hu/tickets"],
    ["https://id.example", false, "https://id.example/en/tickets/new", "https://id.example/en/tickets"],
  ])("ticket pages of %s (hu %j)", (base, hu, newTicket, myTickets) => {
    expect(ticketPages(base, hu)).toEqual({ newTicket, myTickets });
  });
});
