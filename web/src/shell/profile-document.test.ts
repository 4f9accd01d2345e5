import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hasRoute } from "./api";
import { request, resetConnectionForTest } from "./connection";
import {
  flushProfilePatches,
  kProfileSaveDelayMs,
  loadProfileDocument,
  queueProfilePatch,
  resetProfileDocumentForTest,
  saveProfilePatch,
} from "./profile-document";
import { commanderPrefsOf, normalizeHotlist, withCommanderPrefs } from "./profile";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** A stand-in of the service's two profile routes over `fetch`: it keeps one document, answers
 *  GET with it and stores what PUT sends. `calls` records each request in order. */
function serviceWith(initial: Doc) {
  const state = { document: initial, calls: [] as string[], failGet: false };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const method = init?.method ?? "GET";
      const path = new URL(url).pathname;
      state.calls.push(`${method} ${path}`);
      if (path !== "/api/profile/config") return new Response("{}", { status: 404 });
      if (method === "GET") {
        if (state.failGet) return new Response(JSON.stringify({ ok: false, error: "disk" }), { status: 500 });
        return new Response(JSON.stringify(state.document), { status: 200 });
      }
      state.document = { ...JSON.parse(String(init?.body)), updated_at_ms: 99 };
      return new Response(JSON.stringify(state.document), { status: 200 });
    }),
  );
  return state;
}

const stored: Doc = {
  schema_version: 1,
  etag: "e1",
  sync_mask: { general: true, hotlist: true },
  sections: {
    general: { theme: "dark", language: "en", layout_mode: "dual", view_mode: "list", sync_nav: false },
    hotlist: [{ uri: "local:///srv", label: "srv" }],
    brindlet_presets: [{ id: "bl-1", name: "Photos", mode: "copy", updated_at_ms: 5 }],
    transfer_states: [{ id: "job-1" }],
  },
};

const routesBuilt = hasRoute("profile_get") && hasRoute("profile_put");

beforeEach(() => {
  resetConnectionForTest();
  resetProfileDocumentForTest();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/?token=t0");
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe.runIf(routesBuilt)("profile document store", () => {
  it("reads the document once per window", async () => {
    const service = serviceWith(stored);
    const [a, b] = await Promise.all([loadProfileDocument(), loadProfileDocument()]);
    expect(a).toEqual(stored);
    expect(b).toBe(a);
    expect(service.calls).toEqual(["GET /api/profile/config"]);
  });

  it("writes changes together after the last one, on a fresh copy that keeps the service's own sections", async () => {
    vi.useFakeTimers();
    const service = serviceWith(stored);
    queueProfilePatch("commander.layout_mode", (doc) => withCommanderPrefs(doc, { layout_mode: "triple" }));
    await vi.advanceTimersByTimeAsync(kProfileSaveDelayMs - 100);
    // a preset saved meanwhile by the service must survive the page's save
    service.document = {
      ...stored,
      sections: {
        ...stored.sections,
        brindlet_presets: [
          ...stored.sections.brindlet_presets,
          { id: "bl-2", name: "New", mode: "move", updated_at_ms: 6 },
        ],
      },
    };
    queueProfilePatch("commander.layout_mode", (doc) => withCommanderPrefs(doc, { layout_mode: "focus" }));
    queueProfilePatch("commander.hotlist", (doc) =>
      withCommanderPrefs(doc, { hotlist: [{ uri: "local:///tmp", label: "tmp" }] }),
    );
    await vi.advanceTimersByTimeAsync(kProfileSaveDelayMs - 100);
    expect(service.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    await flushProfilePatches();
    expect(service.calls).toEqual(["GET /api/profile/config", "PUT /api/profile/config"]);
    expect(service.document.sections.general).toMatchObject({ theme: "dark", layout_mode: "focus", view_mode: "list" });
    expect(service.document.sections.hotlist).toEqual([{ uri: "local:///tmp", label: "tmp" }]);
    expect(service.document.sections.brindlet_presets.map((p: Doc) => p.id)).toEqual(["bl-1", "bl-2"]);
    expect(service.document.sections.transfer_states).toEqual([{ id: "job-1" }]);
    expect(service.document.etag).toBe("e1");
  });

  it("answers a view that mounts again with the changes made since the window opened", async () => {
    const service = serviceWith(stored);
    expect((await loadProfileDocument())?.sections.general.layout_mode).toBe("dual");
    queueProfilePatch("commander.layout_mode", (doc) => withCommanderPrefs(doc, { layout_mode: "triple" }));
    expect((await loadProfileDocument())?.sections.general.layout_mode).toBe("triple");
    await flushProfilePatches();
    expect(service.document.sections.general.layout_mode).toBe("triple");
    expect((await loadProfileDocument())?.sections.general.layout_mode).toBe("triple");
    expect(service.calls).toEqual(["GET /api/profile/config", "GET /api/profile/config", "PUT /api/profile/config"]);
  });

  it("writes nothing when the fresh read fails, and writes the next change again", async () => {
    const service = serviceWith(stored);
    service.failGet = true;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    queueProfilePatch("commander.sync_nav", (doc) => withCommanderPrefs(doc, { sync_nav: true }));
    await flushProfilePatches();
    expect(service.calls).toEqual(["GET /api/profile/config"]);
    expect(service.document).toBe(stored);
    service.failGet = false;
    queueProfilePatch("commander.sync_nav", (doc) => withCommanderPrefs(doc, { sync_nav: true }));
    await flushProfilePatches();
    expect(service.document.sections.general.sync_nav).toBe(true);
  });

  it.each([
    ["the service could not be reached", "unreachable", true],
    ["the service failed", 503, true],
    ["the service refused the document", 400, false],
  ] as const)(
    "a change whose write failed because %s is written again with the next change only when that may succeed",
    async (_name, failure, kept) => {
      const service = serviceWith(stored);
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const answer = fetch as unknown as ReturnType<typeof vi.fn>;
      const real = answer.getMockImplementation() as (url: string, init?: RequestInit) => Promise<Response>;
      answer.mockImplementation(async (url: string, init?: RequestInit) => {
        if (init?.method !== "PUT") return real(url, init);
        answer.mockImplementation(real);
        if (failure === "unreachable") throw new TypeError("Failed to fetch");
        return new Response(JSON.stringify({ ok: false, error: "no" }), { status: failure });
      });
      queueProfilePatch("commander.layout_mode", (doc) => withCommanderPrefs(doc, { layout_mode: "triple" }));
      await flushProfilePatches();
      expect(service.document).toBe(stored);
      expect((await loadProfileDocument())?.sections.general.layout_mode).toBe(kept ? "triple" : "dual");
      // another change writes the failed one with it
      queueProfilePatch("commander.sync_nav", (doc) => withCommanderPrefs(doc, { sync_nav: true }));
      await flushProfilePatches();
      expect(service.document.sections.general).toMatchObject({
        layout_mode: kept ? "triple" : "dual",
        sync_nav: true,
      });
    },
  );

  it("writes a change that could not reach the service once the service answers again", async () => {
    const service = serviceWith(stored);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const answer = fetch as unknown as ReturnType<typeof vi.fn>;
    const real = answer.getMockImplementation() as (url: string, init?: RequestInit) => Promise<Response>;
    answer.mockImplementation(async (url: string, init?: RequestInit) => {
      if (init?.method === "PUT") throw new TypeError("Failed to fetch");
      return real(url, init);
    });
    queueProfilePatch("commander.view_mode", (doc) => withCommanderPrefs(doc, { view_mode: "grid" }));
    await flushProfilePatches();
    answer.mockImplementation(real);
    // any answer of the service tells the page that it is back
    await request("/api/profile/config");
    await vi.waitFor(() => expect(service.document.sections.general.view_mode).toBe("grid"));
  });

  it("runs one write after the other, each reading what the one before wrote", async () => {
    const service = serviceWith(stored);
    queueProfilePatch("a", (doc) => withCommanderPrefs(doc, { view_mode: "grid" }));
    const first = flushProfilePatches();
    queueProfilePatch("b", (doc) => withCommanderPrefs(doc, { sync_nav: true }));
    await Promise.all([first, flushProfilePatches()]);
    expect(service.calls).toEqual([
      "GET /api/profile/config",
      "PUT /api/profile/config",
      "GET /api/profile/config",
      "PUT /api/profile/config",
    ]);
    expect(service.document.sections.general).toMatchObject({ view_mode: "grid", sync_nav: true });
  });

  it("saves a form's change at once, after the waiting changes, and tells the form of a failed save", async () => {
    const service = serviceWith(stored);
    queueProfilePatch("commander.layout_mode", (doc) => withCommanderPrefs(doc, { layout_mode: "triple" }));
    const saved = await saveProfilePatch((doc) => ({ ...doc, sync_mask: { notes: false } }));
    expect(service.calls).toEqual([
      "GET /api/profile/config",
      "PUT /api/profile/config",
      "GET /api/profile/config",
      "PUT /api/profile/config",
    ]);
    expect(saved).toEqual(service.document);
    expect(saved.sections.general.layout_mode).toBe("triple");
    expect(saved.sections.brindlet_presets).toEqual(stored.sections.brindlet_presets);
    expect(await loadProfileDocument()).toEqual(saved);
    service.failGet = true;
    await expect(saveProfilePatch((doc) => ({ ...doc, theme: "x" }))).rejects.toThrow();
    expect(service.calls.at(-1)).toBe("GET /api/profile/config");
  });

  it("writes waiting changes when the page is hidden", async () => {
    const service = serviceWith(stored);
    queueProfilePatch("commander.view_mode", (doc) => withCommanderPrefs(doc, { view_mode: "compact" }));
    window.dispatchEvent(new Event("pagehide"));
    await flushProfilePatches();
    expect(service.document.sections.general.view_mode).toBe("compact");
    const put = (fetch as unknown as { mock: { calls: Array<[string, RequestInit]> } }).mock.calls.find(
      ([, init]) => init?.method === "PUT",
    );
    expect(put?.[1].keepalive).toBe(true);
  });

  it("sends a document too large to outlive the page as an ordinary request", async () => {
    const big = {
      ...stored,
      sections: { ...stored.sections, transfer_states: [{ id: "job-1", remaining: "x".repeat(70_000) }] },
    };
    const service = serviceWith(big);
    queueProfilePatch("commander.view_mode", (doc) => withCommanderPrefs(doc, { view_mode: "grid" }));
    window.dispatchEvent(new Event("pagehide"));
    await flushProfilePatches();
    expect(service.document.sections.general.view_mode).toBe("grid");
    expect(service.document.sections.transfer_states[0].remaining).toHaveLength(70_000);
    const put = (fetch as unknown as { mock: { calls: Array<[string, RequestInit]> } }).mock.calls.find(
      ([, init]) => init?.method === "PUT",
    );
    expect(put?.[1].keepalive).toBeUndefined();
  });
});

describe("the commander's values in the profile document", () => {
  it("are read from the general and hotlist sections", () => {
    expect(commanderPrefsOf(stored)).toEqual({
      layout_mode: "dual",
      view_mode: "list",
      sync_nav: false,
      hotlist: [{ uri: "local:///srv", label: "srv" }],
    });
  });

  it.each([
    [
      "a mask that leaves general out",
      { ...stored, sync_mask: { general: false } },
      { hotlist: [{ uri: "local:///srv", label: "srv" }] },
    ],
    [
      "a mask that leaves the hotlist out",
      { ...stored, sync_mask: { hotlist: false } },
      { layout_mode: "dual", view_mode: "list", sync_nav: false },
    ],
    ["unknown words", { sections: { general: { layout_mode: "quad", view_mode: "tiles", sync_nav: "yes" } } }, {}],
    ["no document", null, {}],
  ])("leave out what they must not set: %s", (_name, document, expected) => {
    expect(commanderPrefsOf(document as Doc | null)).toEqual(expected);
  });

  it("are written without touching the other sections or members", () => {
    const next = withCommanderPrefs(stored, { layout_mode: "focus", sync_nav: true });
    expect(next.sections.general).toEqual({ ...stored.sections.general, layout_mode: "focus", sync_nav: true });
    expect(next.sections.hotlist).toBe(stored.sections.hotlist);
    expect(next.sections.brindlet_presets).toBe(stored.sections.brindlet_presets);
    expect(next.etag).toBe("e1");
    expect(stored.sections.general.layout_mode).toBe("dual");
    expect(withCommanderPrefs({}, { view_mode: "grid" })).toEqual({ sections: { general: { view_mode: "grid" } } });
  });

  it("hotlists keep 20 items, each location once, labels defaulting to the location", () => {
    const many = Array.from({ length: 25 }, (_, i) => ({ uri: `local:///d${i}`, label: `d${i}` }));
    expect(normalizeHotlist(many)).toHaveLength(20);
    expect(
      normalizeHotlist([
        { uri: "local:///a" },
        { uri: "local:///a", label: "again" },
        { label: "no uri" },
        "x",
        null,
        { uri: "" },
      ]),
    ).toEqual([{ uri: "local:///a", label: "local:///a" }]);
    expect(normalizeHotlist({ uri: "local:///a" })).toEqual([]);
  });
});
