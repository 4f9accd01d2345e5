import { describe, expect, it } from "vitest";
import {
  defaultAssetName,
  inlineParts,
  installTarget,
  noteBlocks,
  offeredRelease,
  progressView,
  releaseDate,
} from "./update-rules";

describe("offeredRelease and installTarget", () => {
  it("offers the first newer release further down", () => {
    const releases = [
      { tag: "v2.32.0", is_current: true },
      { tag: "v2.40.0", is_newer: true },
    ];
    expect(offeredRelease(releases)?.tag).toBe("v2.40.0");
    expect(offeredRelease([{ tag: "v1" }])?.tag).toBe("v1");
    expect(offeredRelease([])).toBeNull();
  });
  it.each([
    ["windows-x86_64", "Quendrial-Zozuz-Windows-x64-Setup.exe"],
    ["macos-aarch64", "Quendrial-Zozuz-macOS-AppleSilicon.dmg"],
    ["MacOS-x86_64", "Quendrial-Zozuz-macOS-Intel.dmg"],
    ["android-arm64", "Quendrial-Zozuz-Android-arm64.apk"],
    ["linux-x86_64", "Quendrial-Zozuz-Linux-x64.AppImage"],
    ["", "Quendrial-Zozuz-Linux-x64.AppImage"],
    [null, "Quendrial-Zozuz-Linux-x64.AppImage"],
  ])("target %s installs %s", (target, name) => expect(defaultAssetName(target)).toBe(name));
  it("uses the release's own package, else the code host's download address", () => {
    expect(
      installTarget(
        { tag: "v2", recommended_download_url: "https://x/a.AppImage", recommended_asset_name: "a.AppImage" },
        "o/r",
        "linux",
      ),
    ).toEqual({
      url: "https://x/a.AppImage",
      asset: "a.AppImage",
    });
    expect(installTarget({ tag: "v2" }, "o/r", "windows")).toEqual({
      url: "https://github.com/o/r/releases/download/v2/Quendrial-Zozuz-Windows-x64-Setup.exe",
      asset: "Quendrial-Zozuz-Windows-x64-Setup.exe",
    });
  });
});

describe("progressView", () => {
  it.each([
    ["verifying is full whatever the percent", { phase: "verifying", percent: 30 }, 100, 1],
    ["downloading rounds", { phase: "downloading", percent: 41.6, total_bytes: 10 }, 42, 1],
    ["error keeps the percent", { phase: "error", percent: 12, step_index: 2 }, 12, 2],
    ["done with step 0 is step 4", { phase: "done", step_index: 0 }, 100, 4],
  ])("%s", (_name, progress, percent, step) => {
    const view = progressView(progress);
    expect(view.percent).toBe(percent);
    expect(view.step).toBe(step);
  });
  it("marks the steps", () => {
    expect(progressView({ phase: "done", step_index: 0 }).steps).toEqual(["done", "done", "done", "done"]);
    expect(progressView({ phase: "backing_up", step_index: 3 }).steps).toEqual(["done", "done", "active", "waiting"]);
    expect(progressView({ phase: "error", step_index: 2 }).steps).toEqual(["done", "waiting", "waiting", "waiting"]);
  });
  it("is indeterminate while downloading an unknown total, at least 4 % wide", () => {
    const view = progressView({ phase: "downloading", percent: 0, downloaded_bytes: 2_097_152, speed_bps: 1_048_576 });
    expect(view.indeterminate).toBe(true);
    expect(view.width).toBe(4);
    expect(view.downloadedMb).toBe("2.0");
    expect(view.totalMb).toBeNull();
    expect(view.speedMb).toBe("1.0");
    expect(progressView(null).phase).toBe("downloading");
  });
});

describe("release notes", () => {
  it("keeps headings, items, code and paragraphs; drops tables and the installer block", () => {
    const body = [
      "## What's new",
      "- **Faster** copies",
      "| a | b |",
      "```",
      "make run",
      "```",
      "### One-click installers",
      "- Windows",
      "- Linux",
      "",
      "See [the page](https://example.org/x).",
    ].join("\n");
    expect(noteBlocks(body)).toEqual([
      { kind: "heading", level: 2, text: "What's new" },
      { kind: "item", text: "**Faster** copies" },
      { kind: "code", text: "make run" },
      { kind: "paragraph", text: "See [the page](https://example.org/x)." },
    ]);
  });
  it("splits a line into bold, code and links", () => {
    expect(inlineParts("a **b** `c` [d](https://e)")).toEqual([
      { kind: "text", text: "a " },
      { kind: "bold", text: "b" },
      { kind: "text", text: " " },
      { kind: "code", text: "c" },
      { kind: "text", text: " " },
      { kind: "link", text: "d", href: "https://e" },
    ]);
  });
  it("keeps a link to any other scheme as text", () => {
    for (const address of ["javascript:alert%281%29", "JaVaScRiPt:x", "data:text/html,x", "file:///etc/passwd"]) {
      expect(inlineParts(`[d](${address})`)).toEqual([{ kind: "text", text: `[d](${address})` }]);
    }
    expect(inlineParts("[m](mailto:a@b.c)")).toEqual([{ kind: "link", text: "m", href: "mailto:a@b.c" }]);
  });
  it("an unclosed opener stays text and what follows it is still read", () => {
    expect(inlineParts("[[ **b** `c` [x](https://a.b c) [y](https://a.b) ***")).toEqual([
      { kind: "text", text: "[[ " },
      { kind: "bold", text: "b" },
      { kind: "text", text: " " },
      { kind: "code", text: "c" },
      { kind: "text", text: " [x](https://a.b c) " },
      { kind: "link", text: "y", href: "https://a.b" },
      { kind: "text", text: " ***" },
    ]);
    expect(inlineParts("**a*b** [](https://a.b) [a]() ``")).toEqual([
      { kind: "text", text: "**a*b** [](https://a.b) [a]() ``" },
    ]);
  });
  // The notes come from the release server, and a line full of openers that never close must not
  // freeze the settings: each closer is looked for once, not again from every opener (rescanning
  // made these lines take minutes, far past the test's time limit).
  it.each([
    ["[", "[".repeat(300_000)],
    ["[a](", "[a](".repeat(100_000)],
  ])("a line of %j openers is read once and shown as written", (_name, line) => {
    const parts = inlineParts(line);
    expect(parts.every((part) => part.kind === "text")).toBe(true);
    expect(parts.map((part) => part.text).join("")).toBe(line);
  });
  it("shows a date or the first ten characters of an unparsable one", () => {
    expect(releaseDate("2026-05-02T10:00:00Z", "en-US")).toBe("May 2, 2026");
    expect(releaseDate("sometime in spring", "en-US")).toBe("sometime i");
  });
});
