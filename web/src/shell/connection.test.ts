import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  browserConnection,
  currentTransport,
  getConnection,
  onReachability,
  recentErrors,
  recordError,
  request,
  RequestFailure,
  resetConnectionForTest,
  serviceReachable,
  trustedDaemonBase,
} from "./connection";

beforeEach(() => {
  resetConnectionForTest();
  sessionStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__QUENDRIAL_SHELL__;
});

describe("which address may receive the token", () => {
  const own = "http://127.0.0.1:4000";
  it.each([
    [null, own],
    ["", own],
    ["http://127.0.0.1:47831", "http://127.0.0.1:47831"],
    ["http://127.9.9.9:1/", "http://127.9.9.9:1"],
    ["http://localhost:8080", "http://localhost:8080"],
    ["http://[::1]:9000", "http://[::1]:9000"],
    ["http://127.0.0.1:4000/", own],
    ["https://evil.example", own],
    ["http://127.0.0.1.evil.example:80", own],
    ["http://user:pw@127.0.0.1:1", own],
    ["javascript:alert(1)", own],
    ["file:///etc", own],
    ["not a url", own],
    ["http://192.168.1.5:47831", own],
  ])("daemon=%j goes to %s", (daemon, expected) => {
    expect(trustedDaemonBase(daemon, own)).toBe(expected);
  });

  it("a LAN page may name its own origin", () => {
    expect(trustedDaemonBase("http://192.168.1.5:47831", "http://192.168.1.5:47831")).toBe("http://192.168.1.5:47831");
  });
});

describe("browser connection", () => {
  it("keeps the token from the address for a reload without it", () => {
    expect(browserConnection("http://127.0.0.1:5/?token=abc")).toEqual({ url: "http://127.0.0.1:5", token: "abc" });
    expect(browserConnection("http://127.0.0.1:5/")).toEqual({ url: "http://127.0.0.1:5", token: "abc" });
    expect(browserConnection("http://127.0.0.1:5/?daemon=https://evil.example&token=t").url).toBe("http://127.0.0.1:5");
  });
});

function answer(status: number, body: string, statusText = "") {
  return new Response(body, { status, statusText });
}

describe("request", () => {
  it("sends the token header and parses JSON", async () => {
    const fetchMock = vi.fn().mockResolvedValue(answer(200, '{"ok":true}'));
    vi.stubGlobal("fetch", fetchMock);
    sessionStorage.setItem("vl2_token", "tok");
    await expect(request("/api/x", { method: "POST", body: "{}" })).resolves.toEqual({ ok: true });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${window.location.origin}/api/x`);
    expect(init.headers).toMatchObject({ "Content-Type": "application/json", "X-Varmello-Token": "tok" });
  });

  it.each([
    [401, "Unauthorized", "Unauthorized", "Unauthorized", undefined],
    [400, '{"ok":false,"error":"Bad name"}', "Bad Request", "Bad name", { ok: false, error: "Bad name" }],
    [500, '{"error":5}', "Internal Server Error", "Internal Server Error", { error: 5 }],
    [503, "", "", "HTTP 503", undefined],
  ])("status %d becomes a failure with its message", async (status, body, statusText, message, payload) => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(answer(status, body, statusText)));
    const failure = await request("/api/x").catch((e) => e);
    expect(failure).toBeInstanceOf(RequestFailure);
    expect(failure).toMatchObject({ message, status, payload });
    expect(recentErrors()).toHaveLength(1);
    expect(recentErrors()[0]).toMatchObject({ endpoint: "/api/x", transport: "fetch", error: `${status}: ${message}` });
  });

  it("an OK answer that is not JSON fails with the parser's message", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(answer(200, "<html>")));
    await expect(request("/api/x")).rejects.toThrow(SyntaxError);
  });

  it("outside the shell a network failure is recorded and thrown in the page's language", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    document.documentElement.lang = "hu-HU";
    await expect(request("/api/x")).rejects.toMatchObject({
      name: "ServiceUnreachable",
      message: "A helyi szolgáltatás nem érhető el.",
      status: 0,
    });
    document.documentElement.lang = "en-US";
    await expect(request("/api/x")).rejects.toThrow("The local service cannot be reached.");
    expect(recentErrors()[0].error).toBe("Failed to fetch");
    expect(currentTransport()).toBe("fetch");
  });

  it("inside the shell a proxy that cannot reach the service either reports it unreachable", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === "get_daemon_connection") return { url: "http://127.0.0.1:9/", token: "t" };
      throw new Error("error sending request for url");
    });
    window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    document.documentElement.lang = "hu-HU";
    await expect(request("/api/a")).rejects.toMatchObject({
      name: "ServiceUnreachable",
      message: "A helyi szolgáltatás nem érhető el.",
    });
    expect(serviceReachable()).toBe(false);
    document.documentElement.lang = "en-US";
  });

  it("tells its listeners when the service goes and when it answers again", async () => {
    const seen: boolean[] = [];
    onReachability((value) => seen.push(value));
    const fetchMock = vi
      .fn()
      .mockRejectedValueOnce(new TypeError("Failed to fetch"))
      .mockRejectedValueOnce(new TypeError("Failed to fetch"))
      .mockResolvedValue(answer(500, '{"error":"busy"}'));
    vi.stubGlobal("fetch", fetchMock);
    await expect(request("/api/x")).rejects.toThrow();
    expect(serviceReachable()).toBe(false);
    await expect(request("/api/x")).rejects.toThrow();
    // an error answer still proves the service is there
    await expect(request("/api/x")).rejects.toMatchObject({ status: 500 });
    expect(serviceReachable()).toBe(true);
    expect(seen).toEqual([false, true]);
  });

  it("inside the shell a network failure switches to the proxy for good", async () => {
    const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
      if (command === "get_daemon_connection") return { url: "http://127.0.0.1:9/", token: "t" };
      if (command === "daemon_api_proxy")
        return args.path === "/api/bad"
          ? { status: 409, body: '{"error":"Conflict here"}' }
          : { status: 200, body: '{"via":"proxy"}' };
      throw new Error(command);
    });
    window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
    const fetchMock = vi.fn().mockRejectedValue(new TypeError("Failed to fetch"));
    vi.stubGlobal("fetch", fetchMock);
    await expect(request("/api/a", { method: "post", body: "{}" })).resolves.toEqual({ via: "proxy" });
    expect(fetchMock.mock.calls[0][0]).toBe("http://127.0.0.1:9/api/a");
    expect(recentErrors()[0].transport).toBe("fetch->ipc-fallback");
    expect(invoke).toHaveBeenCalledWith("daemon_api_proxy", { method: "POST", path: "/api/a", body: "{}" });
    await expect(request("/api/b")).resolves.toEqual({ via: "proxy" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await expect(request("/api/bad")).rejects.toMatchObject({ message: "Conflict here", status: 409 });
    expect(recentErrors()[0]).toMatchObject({ transport: "shell-ipc", error: "409: Conflict here" });
  });

  // Browsers give a request that outlives the page at most 64 KiB of body and fail a larger one
  // at once, as a network error; the stand-in below does the same.
  const browserFetch = () =>
    vi.fn(async (_url: string, init?: RequestInit) => {
      const size = new TextEncoder().encode(String(init?.body ?? "")).length;
      if (init?.keepalive && size > 64 * 1024) throw new TypeError("Failed to fetch");
      return answer(200, '{"ok":true}');
    });

  it.each([
    ["a small save outlives the page", 1_000, true],
    ["a save above the browsers' limit goes as an ordinary request", 70_000, undefined],
    ["a save of many letters beyond ASCII is measured in bytes", 25_000, undefined],
  ])("%s", async (_name, length, keptAlive) => {
    const fetchMock = browserFetch();
    vi.stubGlobal("fetch", fetchMock);
    const text = length === 25_000 ? "ő".repeat(length) + "€".repeat(length) : "x".repeat(length);
    const body = JSON.stringify({ body: text });
    await expect(request("/api/notes/n1", { method: "PUT", body, keepalive: true })).resolves.toEqual({ ok: true });
    expect(fetchMock.mock.calls[0][1]?.body).toBe(body);
    expect(fetchMock.mock.calls[0][1]?.keepalive).toBe(keptAlive);
    expect(serviceReachable()).toBe(true);
  });

  it("inside the shell a save above the browsers' limit goes through the shell's proxy", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === "get_daemon_connection") return { url: "http://127.0.0.1:9/", token: "t" };
      if (command === "daemon_api_proxy") return { status: 200, body: '{"via":"proxy"}' };
      throw new Error(command);
    });
    window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
    const fetchMock = browserFetch();
    vi.stubGlobal("fetch", fetchMock);
    const body = JSON.stringify({ body: "x".repeat(70_000) });
    await expect(request("/api/notes/n1", { method: "PUT", body, keepalive: true })).resolves.toEqual({
      via: "proxy",
    });
    expect(invoke).toHaveBeenCalledWith("daemon_api_proxy", { method: "PUT", path: "/api/notes/n1", body });
    expect(fetchMock).not.toHaveBeenCalled();
    // the window keeps calling the service directly
    await expect(request("/api/x")).resolves.toEqual({ ok: true });
    expect(currentTransport()).toBe("fetch");
    expect(recentErrors()).toEqual([]);
  });

  it("the ring keeps the newest 25", () => {
    for (let i = 0; i < 30; i += 1) recordError(`/api/${i}`, "fetch", "e");
    expect(recentErrors()).toHaveLength(25);
    expect(recentErrors()[0].endpoint).toBe("/api/29");
    expect(recentErrors()[24].endpoint).toBe("/api/5");
  });

  it("a failed connection invoke is not kept, so the next request asks again", async () => {
    const invoke = vi
      .fn()
      .mockRejectedValueOnce(new Error("not ready"))
      .mockResolvedValue({ url: "http://127.0.0.1:1", token: "t" });
    window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
    await expect(getConnection()).rejects.toThrow("not ready");
    await expect(getConnection()).resolves.toEqual({ url: "http://127.0.0.1:1", token: "t" });
  });
});
