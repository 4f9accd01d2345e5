import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  getConnection: async () => ({ url: "http://127.0.0.1:7", token: "secret" }),
}));

import { downloadWithToken, isActiveContentType, openBlobWindow } from "./downloads";

describe("openBlobWindow", () => {
  const opened: string[] = [];
  const downloaded: string[] = [];
  let served = "";

  beforeEach(() => {
    opened.length = 0;
    downloaded.length = 0;
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => ({
        ok: true,
        status: 200,
        blob: async () => new Blob(["<svg onload=x()>"], { type: served }),
      })),
    );
    vi.spyOn(window, "open").mockImplementation((address) => {
      opened.push(String(address));
      return null;
    });
    URL.createObjectURL = vi.fn(() => "blob:page/1");
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      downloaded.push(this.download);
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  // A blob: URL runs with the page's origin: what a browser would run script in is saved under
  // the file's name instead of being shown there.
  it.each([
    ["image/png", "opened"],
    ["application/pdf", "opened"],
    ["video/mp4", "opened"],
    ["image/svg+xml", "downloaded"],
    ["Image/SVG+XML; charset=utf-8", "downloaded"],
    ["text/html", "downloaded"],
    ["application/xhtml+xml", "downloaded"],
    ["text/xml", "downloaded"],
    ["text/javascript", "downloaded"],
    ["", "downloaded"],
  ])("a file served as %j is %s", async (type, outcome) => {
    served = type;
    await openBlobWindow("/api/vfs/raw?uri=local%3A%2F%2F%2Fd%2Fpicture", "picture.svg");
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:7/api/vfs/raw?uri=local%3A%2F%2F%2Fd%2Fpicture", {
      headers: { "X-Varmello-Token": "secret" },
    });
    if (outcome === "opened") {
      expect(opened).toEqual(["blob:page/1"]);
      expect(downloaded).toEqual([]);
    } else {
      expect(opened).toEqual([]);
      expect(downloaded).toEqual(["picture.svg"]);
    }
  });
});

describe("a file fetch that fails", () => {
  afterEach(() => vi.unstubAllGlobals());

  // The failure a view shows is the service's own text, or that the service cannot be reached.
  it.each([
    [
      "an error body",
      async () => ({
        ok: false,
        status: 400,
        statusText: "Bad Request",
        text: async () => '{"ok":false,"error":"Cannot stat /d/gone.png: No such file or directory (os error 2)"}',
      }),
      "Cannot stat /d/gone.png: No such file or directory (os error 2)",
    ],
    ["a bare status", async () => ({ ok: false, status: 404, statusText: "", text: async () => "" }), "HTTP 404"],
    [
      "a service that is gone",
      async () => {
        throw new TypeError("Failed to fetch");
      },
      "A helyi szolgáltatás nem érhető el.",
    ],
  ])("with %s says so", async (_case, answer, message) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(openBlobWindow("/api/vfs/raw?uri=local%3A%2F%2F%2Fd%2Fgone.png", "gone.png")).rejects.toThrow(message);
    await expect(downloadWithToken("/api/transfers/j/items?format=csv", "j.csv")).rejects.toThrow(message);
  });
});

describe("isActiveContentType", () => {
  it.each([
    ["application/json", false],
    ["text/plain", false],
    ["image/jpeg", false],
    ["application/atom+xml", true],
    ["application/ecmascript", true],
  ])("%j is active: %s", (type, active) => {
    expect(isActiveContentType(type)).toBe(active);
  });
});
