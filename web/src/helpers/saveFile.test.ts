import { afterEach, describe, expect, it, vi } from "vitest";
import { saveFileToFolder } from "./saveFile";
import { hasRoute } from "../shell/api";

afterEach(() => vi.restoreAllMocks());

/** Without a working save, text with a fallback type and no particular folder is downloaded
 *  through the browser (answered as saved under its name); a folder, bytes or no fallback type
 *  pass the failure on (with `failure` as its message when given). */
async function expectTextFallbackOnly(failure?: string) {
  const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:x");
  const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
  await expect(
    saveFileToFolder({ fileName: "a.md", contentText: "# a", fallbackMime: "text/markdown" }),
  ).resolves.toEqual({ savedPath: "a.md" });
  expect(created).toHaveBeenCalledTimes(1);
  expect(click).toHaveBeenCalledTimes(1);
  await expect(
    saveFileToFolder({
      fileName: "a.md",
      contentText: "# a",
      fallbackMime: "text/markdown",
      destDir: "local:///tmp",
    }),
  ).rejects.toThrow(failure);
  await expect(
    saveFileToFolder({ fileName: "a.bin", contentBase64: "AA==", fallbackMime: "application/octet-stream" }),
  ).rejects.toThrow(failure);
  await expect(saveFileToFolder({ fileName: "a.md", contentText: "x" })).rejects.toThrow(failure);
  expect(click).toHaveBeenCalledTimes(1);
}

describe("saveFileToFolder", () => {
  it.skipIf(hasRoute("browse_save_file"))(
    "without the service's save route, text falls back to a download only when allowed",
    async () => {
      await expectTextFallbackOnly();
    },
  );
});

describe("saveFileToFolder through the service", () => {
  /** The service answers every request with `status` and `answer`; each request body is noted. */
  function serviceAnswering(status: number, answer: unknown) {
    const bodies: Array<Record<string, unknown>> = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: unknown, init?: RequestInit) => {
        bodies.push(JSON.parse(String(init?.body ?? "{}")));
        return new Response(JSON.stringify(answer), { status, headers: { "Content-Type": "application/json" } });
      }),
    );
    return bodies;
  }
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [undefined, undefined],
    ["default", undefined],
    ["local:///home/u/Docs", "local:///home/u/Docs"],
  ])("a save into %s sends the folder %s and answers the service's paths", async (destDir, sentDir) => {
    const bodies = serviceAnswering(200, {
      saved_path: "/home/u/Docs/a.md",
      local_uri: "local:///home/u/Docs/a.md",
      parent_uri: "local:///home/u/Docs",
    });
    await expect(
      saveFileToFolder({ destDir, fileName: "a.md", contentText: "# a", defaultSubdir: "Notes" }),
    ).resolves.toEqual({
      savedPath: "/home/u/Docs/a.md",
      localUri: "local:///home/u/Docs/a.md",
      parentUri: "local:///home/u/Docs",
    });
    expect(bodies.at(-1)).toEqual({
      filename: "a.md",
      content_text: "# a",
      overwrite: false,
      default_subdir: "Notes",
      ...(sentDir ? { dest_dir: sentDir } : {}),
    });
  });

  it("a refused save downloads text through the browser only when no particular folder was asked for", async () => {
    serviceAnswering(500, { error: "disk full" });
    await expectTextFallbackOnly("disk full");
  });
});
