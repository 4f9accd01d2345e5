import { beforeEach, describe, expect, it } from "vitest";
import { CUSTOM_WEB_APPS_KEY, customEntry, readCustomWebApps, writeCustomWebApps } from "../web-apps";
import type { Manifest } from "../../views/store/store-catalog";
import { cloudFigures, deckBytes, installedRegistryWebApps, localFigures, matchesQuery, webLists } from "./deck-rules";
import { cloudRingColour, localRingColour } from "./RingGauge";

beforeEach(() => localStorage.clear());

describe("the pinned web apps in storage", () => {
  it.each([
    [
      "an http entry",
      JSON.stringify([
        { id: "a", url: "http://plain.example/" },
        { id: "b", url: "https://ok.example/" },
      ]),
    ],
    ["a non-array value", JSON.stringify({ id: "b", url: "https://ok.example/" })],
    ["unreadable text", "{not json"],
  ])("read back without %s", (_name, stored) => {
    localStorage.setItem(CUSTOM_WEB_APPS_KEY, stored);
    expect(readCustomWebApps().map((entry) => entry.id)).toEqual(stored.startsWith("[") ? ["b"] : []);
  });

  it("keep 32: pinning a 33rd drops the oldest", () => {
    let list = writeCustomWebApps([]);
    for (let i = 0; i < 33; i++)
      list = writeCustomWebApps([customEntry(`Site ${i}`, `site${i}.example`, false, i)!, ...list]);
    const stored = readCustomWebApps();
    expect(stored).toHaveLength(32);
    expect(stored[0].id).toBe("custom-32");
    expect(stored.some((entry) => entry.id === "custom-0")).toBe(false);
  });

  it("the pin form refuses a blank name and a non-https address, and makes a shop external", () => {
    expect(customEntry(" ", "https://a.example", false)).toBeNull();
    expect(customEntry("A", "http://a.example", false)).toBeNull();
    expect(customEntry(" Shop ", "shop.example", true, 7)).toMatchObject({
      id: "custom-7",
      name: "Shop",
      url: "https://shop.example/",
      domain: "shop.example",
      category: "webshop",
      commerceKind: "physical_goods",
      embedMode: "external",
      isFirstParty: false,
    });
  });
});

describe("storage figures", () => {
  it("a quota that is not connected gives a 100 MiB total, no percent and 100 tokens", () => {
    expect(cloudFigures({ connected: false, totalBytes: 5_000_000_000, usedBytes: 10 })).toEqual({
      total: 104_857_600,
      used: 0,
      percent: null,
      tokens: 100,
    });
  });
  it("a connected quota counts its used share, at most 100 %", () => {
    expect(cloudFigures({ connected: true, totalBytes: 2_097_152, usedBytes: 4_194_304 })).toMatchObject({
      percent: 100,
      tokens: 2,
    });
    expect(cloudFigures({ connected: true, totalBytes: 2_097_152, usedBytes: null }).percent).toBeNull();
  });
  it("no volume: a zero total and no percent", () => {
    expect(localFigures(null)).toEqual({ total: 0, free: 0, used: 0, percent: null });
    expect(localFigures({ total_bytes: 100, available_bytes: 120 })).toMatchObject({ used: 0, percent: 0 });
  });
  it.each([
    [Number.NaN, "0 B"],
    [-5, "0 B"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [150 * 1024 * 1024, "150 MB"],
    [3 * 1024 ** 4, "3.0 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(deckBytes(bytes)).toBe(text));
  it("colours the local ring by percent and free space, the cloud ring by percent", () => {
    const gib = 1024 ** 3;
    expect(localRingColour(95, 10 * gib)).toBe("#ef4444");
    expect(localRingColour(95, 30 * gib)).toBe("#f59e0b");
    expect(localRingColour(95, 60 * gib)).toBe("#2563eb");
    expect(localRingColour(90)).toBe("#f59e0b");
    expect(localRingColour(null)).toBe("#2563eb");
    expect([cloudRingColour(92), cloudRingColour(78), cloudRingColour(77), cloudRingColour(null)]).toEqual([
      "#ef4444",
      "#f59e0b",
      "#10b981",
      "#10b981",
    ]);
  });
});

describe("the web lists", () => {
  const item = (extra: Partial<Manifest>): Manifest => ({
    id: "x",
    kind: "app",
    name: "X",
    version: "1.0.0",
    entryUrl: "https://x.example/app",
    ...extra,
  });

  it("leave out the current host and, in the store edition, every digital-goods shop", () => {
    const custom = [customEntry("Paid", "paid.example", true, 1)!];
    const shopping = { ...custom[0], id: "custom-2", commerceKind: "digital_goods" as const };
    const full = webLists([...custom, shopping], [], "", false);
    expect(full.web.some((entry) => entry.isCurrentHost)).toBe(false);
    expect(full.shops.map((entry) => entry.id)).toEqual([
      "shop-space-storage",
      "shop-vennadorwick-store",
      "custom-1",
      "custom-2",
    ]);
    const store = webLists([...custom, shopping], [], "", true);
    expect(store.shops.map((entry) => entry.id)).toEqual(["shop-vennadorwick-store", "custom-1"]);
  });

  it("match the trimmed, lower-cased search in name or domain", () => {
    expect(webLists([], [], "  THESSIK ", false).web.map((entry) => entry.id)).toEqual(["eco-thessik"]);
    expect(matchesQuery("", "anything")).toBe(true);
    expect(matchesQuery("mon", undefined, "System Monitor")).toBe(true);
  });

  it("make installed registry items web entries once, developer manifests first, store rules applied", () => {
    const dev = item({ id: "a", name: "Dev A", runtimeMode: "external_browser" });
    const registry = [
      item({ id: "a", name: "Registry A" }),
      item({ id: "b", kind: "webshop", commerceKind: "digital_goods" }),
      item({ id: "c", mobileSupported: false }),
      item({ id: "d", entryUrl: "not an address" }),
      item({ id: "e" }),
    ];
    const installed = ["a", "b", "c", "d"];
    const all = installedRegistryWebApps([dev], registry, installed, false);
    expect(all.map((entry) => [entry.id, entry.name, entry.embedMode])).toEqual([
      ["mkt-a", "Dev A", "external"],
      ["mkt-b", "X", "iframe"],
      ["mkt-c", "X", "iframe"],
    ]);
    expect(all[1].category).toBe("webshop");
    expect(installedRegistryWebApps([dev], registry, installed, true).map((entry) => entry.id)).toEqual(["mkt-a"]);
  });
});
