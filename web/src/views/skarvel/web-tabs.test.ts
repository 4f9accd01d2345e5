import { describe, expect, it } from "vitest";
import {
  closeTab,
  helloReply,
  navigateTab,
  NO_TABS,
  openAddress,
  probeOutcome,
  probeReasonPair,
  stepTab,
} from "./web-tabs";
import { menuPosition } from "../../helpers/SaveActionButton";
import {
  customEntry,
  normalizeWebAddress,
  openWayOf,
  readCustomWebApps,
  writeCustomWebApps,
} from "../../shell/web-apps";

describe("the address rule", () => {
  it.each([
    ["example.org", "https://example.org/"],
    ["  https://Example.org/a?b=1 ", "https://example.org/a?b=1"],
    ["http://example.org/", null],
    ["ftp://example.org/", null],
    ["", null],
    ["https://", null],
  ])("%j gives %j", (text, expected) => {
    expect(normalizeWebAddress(text)).toBe(expected);
  });
});

describe("web tabs", () => {
  it("opening an address a tab shows activates that tab", () => {
    const one = openAddress(NO_TABS, "example.org", "Ex", "t1")!;
    const two = openAddress(one, "other.org", undefined, "t2")!;
    const again = openAddress(two, "https://example.org/", undefined, "t3")!;
    expect(again.tabs.map((t) => t.id)).toEqual(["t1", "t2"]);
    expect(again.activeId).toBe("t1");
    expect(two.tabs[1].title).toBe("other.org");
    expect(openAddress(two, "http://plain.org/")).toBeNull();
  });

  it("navigating after going back drops the forward history", () => {
    let state = openAddress(NO_TABS, "a.org", undefined, "t")!;
    state = navigateTab(state, "t", "b.org")!;
    state = navigateTab(state, "t", "c.org")!;
    state = stepTab(state, "t", -1);
    state = stepTab(state, "t", -1);
    expect(stepTab(state, "t", -1)).toEqual(state);
    state = navigateTab(state, "t", "d.org")!;
    expect(state.tabs[0].history).toEqual(["https://a.org/", "https://d.org/"]);
    expect(state.tabs[0].status).toBe("probing");
  });

  it("closing the active tab activates the last one left", () => {
    let state = openAddress(NO_TABS, "a.org", undefined, "a")!;
    state = openAddress(state, "b.org", undefined, "b")!;
    state = openAddress(state, "c.org", undefined, "c")!;
    state = { ...state, activeId: "a" };
    expect(closeTab(state, "a").activeId).toBe("c");
    expect(closeTab(state, "b").activeId).toBe("a");
    expect(closeTab(closeTab(closeTab(state, "a"), "b"), "c")).toEqual({ tabs: [], activeId: null });
  });

  it.each([
    [null, { status: "loading" }],
    [
      { embeddable: true, is_checkout_domain: false, is_first_party: true },
      { status: "loading", isFirstParty: true, isCheckout: false },
    ],
    [
      { embeddable: false, reason: "" },
      { status: "blocked", blockReason: "fallback", isCheckout: false },
    ],
    [
      { embeddable: true, is_checkout_domain: true, reason: "pay" },
      { status: "blocked", blockReason: "pay", isCheckout: true },
    ],
  ])("a probe answer %j makes %j", (answer, expected) => {
    expect(probeOutcome(answer, "fallback")).toMatchObject(expected);
  });

  it("answers a greeting from an opaque origin to any origin", () => {
    const context = { version: "1", runtime: "web", lang: "en" };
    expect(helloReply("null", context).target).toBe("*");
    expect(helloReply("", context).target).toBe("*");
    expect(helloReply("https://a.org", context)).toEqual({
      message: { type: "quendrial:host_ready", version: "1", runtime: "web", lang: "en", permissions: ["ui:read"] },
      target: "https://a.org",
    });
  });
});

describe("pinned web apps", () => {
  it("keeps only https entries and at most 32, newest first", () => {
    localStorage.setItem(
      "quendrial-custom-web-apps-v1",
      JSON.stringify([{ url: "http://x.org/" }, { url: "https://y.org/" }]),
    );
    expect(readCustomWebApps().map((e) => e.url)).toEqual(["https://y.org/"]);
    localStorage.setItem("quendrial-custom-web-apps-v1", "{}");
    expect(readCustomWebApps()).toEqual([]);
    const many = Array.from({ length: 33 }, (_, i) => customEntry(`n${i}`, `s${i}.org`, false, i)!);
    expect(writeCustomWebApps(many)).toHaveLength(32);
    expect(readCustomWebApps()[31].name).toBe("n31");
    expect(customEntry(" ", "a.org", false)).toBeNull();
    expect(customEntry("Shop", "shop.org", true)).toMatchObject({
      category: "webshop",
      embedMode: "external",
      commerceKind: "physical_goods",
    });
  });

  it.each([
    [{ embedMode: "iframe", commerceKind: "none" }, "skarvel", {}, "tab"],
    [{ embedMode: "iframe", commerceKind: "none" }, "external", {}, "external"],
    [{ embedMode: "iframe", commerceKind: "physical_goods" }, "skarvel", {}, "external"],
    [{ embedMode: "iframe", commerceKind: "digital_goods" }, "skarvel", {}, "tab"],
    [{ embedMode: "iframe", commerceKind: "digital_goods" }, "skarvel", { storeEdition: true }, "external"],
    [{ embedMode: "native_window", commerceKind: "none" }, "skarvel", { nativeWindows: true }, "native"],
    [{ embedMode: "native_window", commerceKind: "none" }, "skarvel", {}, "tab"],
  ] as const)("%j opened %s with %j goes to %s", (entry, mode, options, way) => {
    expect(openWayOf(entry, mode, options)).toBe(way);
  });
});

describe("the save-action menu", () => {
  it.each([
    [
      { right: 600, bottom: 100, top: 80 },
      { width: 1200, height: 800 },
      { left: 336, top: 104 },
    ],
    [
      { right: 100, bottom: 100, top: 80 },
      { width: 1200, height: 800 },
      { left: 8, top: 104 },
    ],
    [
      { right: 1200, bottom: 700, top: 680 },
      { width: 1000, height: 800 },
      { left: 728, top: 456 },
    ],
  ])("a button at %j in %j opens at %j", (button, win, expected) => {
    expect(menuPosition(button, win)).toEqual(expected);
  });
});

describe("probe reasons", () => {
  it("gives the service's texts an English twin", () => {
    expect(probeReasonPair("A webhely tiltja a beágyazást (X-Frame-Options: DENY).")[1]).toBe(
      "The site forbids embedding (X-Frame-Options: DENY).",
    );
    expect(probeReasonPair("other")).toEqual(["other", "other"]);
  });
});
