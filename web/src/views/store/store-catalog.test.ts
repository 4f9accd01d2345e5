import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../shell/api";
import { RequestFailure } from "../../shell/connection";
import { storeNetworkMode } from "../../shell/network-mode";
import { storeAcceptance, TERMS_VERSION } from "../../shell/terms";
import {
  bundleFileName,
  devManifestOf,
  forgetRegistryCacheForTest,
  loadRegistry,
  previewManifest,
  readDevManifests,
  registryMatches,
  STORE_CATALOG,
  withManifestFirst,
  writeDevManifests,
} from "./store-catalog";
import { installedRegistryWebApps, cloudFigures, deckBytes, localFigures } from "../../shell/deck/deck-rules";

const okJson = (body: unknown) => Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(body) });
const status = (code: number) => Promise.resolve({ ok: false, status: code, json: () => Promise.resolve({}) });

describe("the built-in catalogue", () => {
  it("holds the 18 items, all free, on demand except sync", () => {
    expect(STORE_CATALOG).toHaveLength(18);
    expect(STORE_CATALOG.filter((i) => !i.onDemand).map((i) => i.id)).toEqual(["sync"]);
    expect(STORE_CATALOG.filter((i) => i.templatePayload).map((i) => i.id)).toEqual([
      "ws-tpl-agency-studio",
      "ws-tpl-ai-research",
    ]);
  });
});

describe("the registry loader", () => {
  beforeEach(() => {
    forgetRegistryCacheForTest();
    localStorage.clear();
    // The modes' own rules count once the terms are accepted.
    storeAcceptance({ terms_version: TERMS_VERSION, accepted_at_ms: 1, locale: "hu", app_version: "" });
  });
  afterEach(() => vi.restoreAllMocks());

  it("makes no request before the terms are accepted, whatever the mode", async () => {
    localStorage.clear();
    storeNetworkMode({ mode: "standard" });
    const fetchImpl = vi.fn();
    const networkProxyRegistry = vi.spyOn(api, "networkProxyRegistry");
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({ error: "local_only" });
    expect(fetchImpl).not.toHaveBeenCalled();
    expect(networkProxyRegistry).not.toHaveBeenCalled();
  });

  it("makes no request in the local-only mode", async () => {
    storeNetworkMode({ mode: "local_only" });
    const proxy = vi.spyOn(api, "networkProxyRegistry");
    const fetchImpl = vi.fn();
    expect(await loadRegistry({ fetchImpl })).toMatchObject({ items: [], source: "error", error: "local_only" });
    expect(proxy).not.toHaveBeenCalled();
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  it("falls from a failed proxy through a 404 to the fallback address in the standard mode", async () => {
    storeNetworkMode({ mode: "standard" });
    vi.spyOn(api, "networkProxyRegistry").mockRejectedValue(new Error("down"));
    const fetchImpl = vi
      .fn()
      .mockReturnValueOnce(status(404))
      .mockReturnValueOnce(okJson({ items: [{ id: "a" }] }));
    const answer = await loadRegistry({ fetchImpl });
    expect(answer.source).toBe("live");
    expect(answer.items).toEqual([{ id: "a" }]);
    expect(fetchImpl).toHaveBeenCalledTimes(2);
    // the cached copy answers the next call without a request
    expect((await loadRegistry({ fetchImpl })).source).toBe("cache");
    expect(fetchImpl).toHaveBeenCalledTimes(2);
  });

  it("never goes round the service when its egress rule refuses the registry", async () => {
    storeNetworkMode({ mode: "standard" });
    vi.spyOn(api, "networkProxyRegistry").mockRejectedValue(
      new RequestFailure("offline_egress_blocked", 451, { error: "offline_egress_blocked" }),
    );
    const fetchImpl = vi.fn();
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({
      source: "error",
      error: "offline_egress_blocked",
    });
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  // The service fetches a registry over plain http only on a private network; one it refuses
  // for that (a public host, or an address that does not parse) is not fetched by the page
  // instead, unencrypted over the internet where anyone on the way could change its entries.
  it("never fetches itself a registry address the service refused as given", async () => {
    storeNetworkMode({ mode: "custom_self_hosted", registry_url: "http://registry.example.com/index.json" });
    vi.spyOn(api, "networkProxyRegistry").mockRejectedValue(
      new RequestFailure("Registry URL must use HTTPS (or HTTP only on private LAN/VPN).", 400, {
        error: "Registry URL must use HTTPS (or HTTP only on private LAN/VPN).",
      }),
    );
    const fetchImpl = vi.fn().mockReturnValue(okJson({ items: [{ id: "injected" }] }));
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({
      items: [],
      source: "error",
      error: "Registry URL must use HTTPS (or HTTP only on private LAN/VPN).",
    });
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  // A plain http registry is the service's to judge: it keeps every connection of such a fetch
  // on private addresses. When its fetch failed (a private-looking name that resolves outside,
  // a redirect to a public host) the page does not fetch the address itself, whose redirects
  // the browser follows anywhere.
  it("leaves a plain http registry address the service could not fetch to the service", async () => {
    storeNetworkMode({ mode: "custom_self_hosted", registry_url: "http://registry.lan/moved" });
    const refusal = "Registry fetch failed: connection to a public address refused (203.0.113.7)";
    vi.spyOn(api, "networkProxyRegistry").mockRejectedValue(new RequestFailure(refusal, 502, { error: refusal }));
    const fetchImpl = vi.fn().mockReturnValue(okJson({ items: [{ id: "injected" }] }));
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({
      items: [],
      source: "error",
      error: refusal,
    });
    expect(fetchImpl).not.toHaveBeenCalled();
    // An https address still falls through to the page's own fetch.
    storeNetworkMode({ mode: "custom_self_hosted", registry_url: "https://registry.example.org/index.json" });
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({ source: "live" });
    expect(fetchImpl).toHaveBeenCalledTimes(1);
  });

  it("keeps of an outside index only entries and fields of their own type", async () => {
    storeNetworkMode({ mode: "eu_veyrholt" });
    const good = {
      id: "g",
      kind: "workspace",
      name: "Good",
      version: "1.0.0",
      permissions: ["vfs:read"],
      firstParty: false,
      workspacePreset: { installedApps: ["drives"], color: "#123456" },
    };
    const index = {
      items: [
        null,
        7,
        "text",
        ["id", "x"],
        { name: "no id" },
        { id: 5, name: "number id" },
        good,
        {
          id: "b",
          kind: { html: true },
          name: 42,
          version: 2,
          permissions: "vfs:write",
          descriptionHu: ["x"],
          entryUrl: { href: "https://x.org/" },
          repoUrl: 1,
          firstParty: "yes",
          workspacePreset: { installedApps: "drives", pinnedWidgets: [1, "ring"], color: 3 },
        },
      ],
    };
    const answer = await loadRegistry({ fetchImpl: vi.fn().mockReturnValue(okJson(index)), force: true });
    expect(answer.items).toEqual([good, { id: "b", workspacePreset: { pinnedWidgets: ["ring"] } }]);
    for (const query of ["", "good", "zzz"]) {
      expect(answer.items.map((m) => registryMatches(m, "all", query))).toHaveLength(2);
    }
    expect(answer.items.filter((m) => registryMatches(m, "all", "b")).map((m) => m.id)).toEqual(["b"]);
  });

  it("answers the cache with the last error when every address fails", async () => {
    storeNetworkMode({ mode: "eu_veyrholt" });
    const fetchImpl = vi.fn().mockReturnValue(status(503));
    expect(await loadRegistry({ fetchImpl, force: true })).toMatchObject({ source: "error", error: "HTTP 503" });
  });
});

describe("developer manifests", () => {
  it("previews pasted text and keeps one entry per id", () => {
    expect(previewManifest('{"id":"w","name":"W","permissions":"x"}')?.permissions).toEqual(["ui:read"]);
    expect(previewManifest('{"id":"w"}')).toBeNull();
    expect(previewManifest("{")).toBeNull();
    const manifest = devManifestOf(previewManifest('{"id":"w","name":"W","entryUrl":"https://w.org/"}')!);
    expect(manifest).toMatchObject({
      kind: "widget",
      version: "0.1.0",
      runtimeMode: "web_iframe",
      author: "Local Dev",
    });
    writeDevManifests(withManifestFirst(withManifestFirst([], manifest), { ...manifest, version: "2" }));
    expect(readDevManifests().map((m) => m.version)).toEqual(["2"]);
  });

  it("names bundles by the workspace name", () => {
    expect(bundleFileName("Élő csapat")).toBe("-l-csapat-marketplace-bundle.json");
    expect(bundleFileName("!!!")).toBe("--marketplace-bundle.json");
    expect(bundleFileName("")).toBe("workspace-marketplace-bundle.json");
  });
});

describe("deck figures", () => {
  it("gives a 100 MiB cloud without a connected quota and the local ring from the volume", () => {
    expect(cloudFigures({ connected: false, totalBytes: 5, usedBytes: 1 })).toEqual({
      total: 104_857_600,
      used: 0,
      percent: null,
      tokens: 100,
    });
    expect(localFigures(null).percent).toBeNull();
    expect(localFigures({ total_bytes: 200, available_bytes: 50 })).toMatchObject({ used: 150, percent: 75 });
    expect([deckBytes(0), deckBytes(1536), deckBytes(150 * 1024)]).toEqual(["0 B", "1.5 KB", "150 KB"]);
  });

  it("lists installed registry web apps once, developer manifests first, store edition filtered", () => {
    const dev = [{ id: "x", kind: "app", name: "Dev X", version: "1", entryUrl: "https://x.org/" }] as const;
    const registry = [
      { id: "x", kind: "app", name: "Reg X", version: "1", entryUrl: "https://x.org/" },
      { id: "y", kind: "app", name: "Y", version: "1", entryUrl: "not a url" },
      { id: "z", kind: "webshop", name: "Z", version: "1", entryUrl: "https://z.org/", commerceKind: "digital_goods" },
    ] as const;
    const names = (store: boolean) =>
      installedRegistryWebApps([...dev], [...registry], ["x", "y", "z"], store).map((e) => e.name);
    expect(names(false)).toEqual(["Dev X", "Z"]);
    expect(names(true)).toEqual(["Reg X"]);
  });
});
