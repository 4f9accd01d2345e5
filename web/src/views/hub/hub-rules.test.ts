import { describe, expect, it } from "vitest";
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
  });
  it("filters quick contacts by role chip and joins their details", () => {
    const row = (id: string, role_tag: string, extra: Partial<QuickContact> = {}) =>
      ({
        id,
        name: id,
        email: "",
        phone: "",
        company: "",
        notes: "",
        role_tag,
        source: "manual",
        ...extra,
      }) as QuickContact;
    const rows = [row("a", "client"), row("b", "device_peer"), row("c", "client")];
    expect(quickContactsOf(rows, "all").map((r) => r.id)).toEqual(["a", "b", "c"]);
    expect(quickContactsOf(rows, "client").map((r) => r.id)).toEqual(["a", "c"]);
    expect(quickContactsOf(rows, "supplier")).toEqual([]);
    expect(quickContactLine(row("d", "client", { email: "d@x.hu", company: "Acme" }))).toBe("d@x.hu · Acme");
  });
});

describe("a share link's permission", () => {
  const en = (_hu: string, english: string) => english;
  const hu = (hungarian: string) => hungarian;
  it.each([
    ["download", "Letöltés", "Download"],
    ["view", "Megtekintés", "View"],
    ["edit", "Szerkesztés", "Edit"],
    ["other", "other", "other"],
  ])("%s", (permission, hungarian, english) => {
    expect(permissionLabel(permission, hu)).toBe(hungarian);
    expect(permissionLabel(permission, en)).toBe(english);
  });
});

describe("the hub's vocabulary", () => {
  const en = (_hu: string, english: string) => english;
  const hu = (hungarian: string) => hungarian;
  it.each([
    ["colleague", "Kolléga", "Colleague"],
    ["client", "Ügyfél", "Client"],
    ["supplier", "Beszállító", "Supplier"],
    ["friend", "Barát", "Friend"],
    ["device_peer", "Saját gép", "Own device"],
    ["manual", "Kézi", "Manual"],
    ["low", "Alacsony", "Low"],
    ["medium", "Közepes", "Medium"],
    ["high", "Magas", "High"],
    ["open", "Nyitott", "Open"],
    ["quendrial-id", "quendrial-id", "quendrial-id"],
  ])("%s", (word, hungarian, english) => {
    expect(vocabularyLabel(word, hu)).toBe(hungarian);
    expect(vocabularyLabel(word, en)).toBe(english);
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
