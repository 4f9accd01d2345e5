import { afterEach, describe, expect, it, vi } from "vitest";
import { saveFileToFolder } from "./saveFile";
import { hasRoute } from "../shell/api";

afterEach(() => vi.restoreAllMocks());

describe("saveFileToFolder", () => {
  it.skipIf(hasRoute("browse_save_file"))(
    "without the service's save route, text falls back to a download only when allowed",
    async () => {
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
      ).rejects.toThrow();
      await expect(
        saveFileToFolder({ fileName: "a.bin", contentBase64: "AA==", fallbackMime: "application/octet-stream" }),
      ).rejects.toThrow();
      await expect(saveFileToFolder({ fileName: "a.md", contentText: "x" })).rejects.toThrow();
      expect(click).toHaveBeenCalledTimes(1);
    },
  );
});
