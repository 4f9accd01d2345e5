import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { I18nProvider } from "../../i18n/I18nProvider";
import type { FileEntry } from "./pane-rules";
import { fileEntry } from "./file-entry.test-support";

// The inspect and preview requests, answered by hand per location.
const inspects: Array<{ uri: string; hash: boolean; answer: (value: unknown) => void; fail: (e: Error) => void }> = [];
const previews = new Map<string, (value: unknown) => void>();
vi.mock("./file-api", () => ({
  opsInspect: (uri: string, hash: boolean) => new Promise((answer, fail) => inspects.push({ uri, hash, answer, fail })),
  preview: (uri: string) => new Promise((answer) => previews.set(uri, answer)),
}));
vi.mock("../../shell/addresses", () => ({ rawFileUrl: async (uri: string) => `blob:${uri}` }));
const toast = vi.hoisted(() => vi.fn());
vi.mock("../../shell/Toast", () => ({ useToast: () => toast }));

const { Inspector } = await import("./Inspector");
const { default: FileInfoDialog } = await import("./FileInfoDialog");

const dom = mountedRoot({ language: "en" });
const byTest = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);

const entry = (name: string, size = 100, isDir = false) => fileEntry(name, { folder: "/d", size, isDir });

const none = () => {};
async function inspect(shown: FileEntry | undefined) {
  await renderInLanguage(dom, "en", <Inspector entry={shown} onView={none} onEdit={none} onMultiRename={none} />);
}

beforeEach(() => {
  inspects.length = 0;
  previews.clear();
});

describe("the inspector", () => {
  it.each([
    [33_554_432, true],
    [33_554_433, false],
  ])("a local file of %i bytes is inspected with hashing %s", async (size, hash) => {
    await inspect(entry("big.bin", size));
    expect(inspects.map((call) => [call.uri, call.hash])).toEqual([["local:///d/big.bin", hash]]);
  });

  it("shortens the digest, and computes it on request when the first answer had none", async () => {
    await inspect(entry("big.bin", 40_000_000));
    await act(async () => inspects[0].answer({ size: 40_000_000 }));
    const compute = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Compute BLAKE3")!;
    act(() => compute.click());
    expect(inspects[1]).toMatchObject({ uri: "local:///d/big.bin", hash: true });
    await act(async () => inspects[1].answer({ blake3: `${"a".repeat(18)}${"m".repeat(30)}${"z".repeat(8)}` }));
    expect(dom.container.textContent).toContain(`${"a".repeat(18)}…${"z".repeat(8)}`);
  });

  it("drops answers for an entry the cursor has left", async () => {
    await inspect(entry("old.txt"));
    await inspect(entry("new.txt"));
    await act(async () => previews.get("local:///d/old.txt")!({ text_preview: "OLD TEXT" }));
    await act(async () => inspects[0].answer({ size: 1, line_count: 999 }));
    expect(dom.container.textContent).not.toContain("OLD TEXT");
    expect(dom.container.textContent).not.toContain("999");
    await act(async () => previews.get("local:///d/new.txt")!({ text_preview: "x".repeat(2000) }));
    expect(dom.container.querySelector("pre")!.textContent).toHaveLength(1400);
  });

  it("shows nothing of the previous entry once the cursor moves, before the new entry's answers", async () => {
    await inspect(entry("old.txt"));
    await act(async () => inspects[0].answer({ size: 1, line_count: 7, blake3: "olddigest" }));
    await act(async () => previews.get("local:///d/old.txt")!({ text_preview: "OLD TEXT" }));
    expect(dom.container.textContent).toContain("olddigest");
    // drawn at once, as the page draws before its effects run: the new entry's first frame
    dom.root.render(
      <I18nProvider initialLang="en">
        <Inspector entry={entry("new.txt")} onView={none} onEdit={none} onMultiRename={none} />
      </I18nProvider>,
    );
    const text = dom.container.textContent;
    expect(text).toContain("new.txt");
    for (const old of ["olddigest", "OLD TEXT", "Lines"]) expect(text).not.toContain(old);
    await act(async () => {});
  });

  it("names its actions and shows no line count where the service has none (null)", async () => {
    await inspect(entry("bin.dat"));
    await act(async () => inspects[0].answer({ size: 100, line_count: null, blake3: null, exif: null }));
    expect(dom.container.textContent).not.toContain("Lines");
    const labels = [...dom.container.querySelectorAll("button")].map((button) => button.textContent);
    expect(labels).toEqual(expect.arrayContaining(["F3 View", "F4 Edit", "Ctrl+M Multi-rename"]));
    await inspect(entry("notes.txt"));
    await act(async () => inspects[1].answer({ size: 100, line_count: 7, blake3: null, exif: null }));
    expect(dom.container.textContent).toContain("Lines7");
  });

  it("a file without a text preview shows its kind's icon and its extension, and EXIF when any is known", async () => {
    await inspect(entry("shot.raw"));
    await act(async () => previews.get("local:///d/shot.raw")!({ is_text: false, mime_hint: "image/x-raw" }));
    await act(async () => inspects[0].answer({ exif: { camera_model: "X100" } }));
    expect(byTest("inspector-icon")!.textContent).toContain("RAW");
    expect(byTest("inspector-icon")!.querySelector("svg")).not.toBeNull();
    expect(dom.container.textContent).toContain("EXIF");
    expect(dom.container.textContent).toContain("X100");
  });
});

describe("the file information dialog", () => {
  async function info(shown: FileEntry) {
    const props = { onClose: vi.fn(), onEdit: vi.fn(), onMultiRename: vi.fn(), onReveal: vi.fn() };
    await renderInLanguage(dom, "en", <FileInfoDialog entry={shown} {...props} />);
    return props;
  }

  it("hashes files, shows the digest once computed and the EXIF parts joined", async () => {
    await info(entry("photo.jpg", 2048));
    expect(inspects[0]).toMatchObject({ hash: true });
    expect(byTest("info-blake3")!.textContent).toBe("Computing…");
    await act(async () =>
      inspects[0].answer({ blake3: "abc123", exif: { camera_make: "Fuji", camera_model: "X100", date_taken: "2024" } }),
    );
    await vi.waitFor(() => expect(byTest("info-blake3")!.textContent).toBe("abc123"));
    expect(byTest("dialog-info")!.textContent).toContain("Fuji · X100 · 2024");
    expect(byTest("dialog-info")!.textContent).toContain(".JPG");
  });

  it("copies the name and the path with buttons named Copy that draw an icon", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await info(entry("photo.jpg", 2048));
    for (const [what, text] of [
      ["name", "photo.jpg"],
      ["path", "/d/photo.jpg"],
    ]) {
      const button = byTest(`info-copy-${what}`)!;
      expect(button.getAttribute("aria-label")).toBe("Copy");
      expect(button.querySelector("svg")).not.toBeNull();
      await act(async () => button.click());
      expect(writeText).toHaveBeenLastCalledWith(text);
    }
    vi.unstubAllGlobals();
  });

  it.each([
    ["the file information's name", "info-copy-name"],
    ["the file information's path", "info-copy-path"],
    ["the inspector's digest", "inspector-digest"],
  ])("a copy of %s that the browser refuses says why and shows no tick", async (_what, button) => {
    toast.mockClear();
    const writeText = vi.fn(async () => {
      throw new Error("Write permission denied.");
    });
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    if (button === "inspector-digest") {
      await inspect(entry("small.bin", 10));
      await act(async () => inspects[0].answer({ size: 10, blake3: "abc123" }));
    } else await info(entry("photo.jpg", 2048));
    const copy =
      byTest(button) ?? [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "abc123")!;
    await act(async () => copy.click());
    expect(writeText).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith("Write permission denied.");
    expect(copy.textContent).not.toContain("✓");
    expect(copy.querySelector(".lucide-check")).toBeNull();
    vi.unstubAllGlobals();
  });

  it("a folder's answer without lines (null) shows no line count", async () => {
    await info(entry("Docs", 0, true));
    await act(async () => inspects[0].answer({ size: 0, is_dir: true, blake3: null, exif: null, line_count: null }));
    await vi.waitFor(() => expect(byTest("info-blake3")!.textContent).toBe("—"));
    expect(byTest("dialog-info")!.textContent).not.toContain("Lines");
  });

  it("inspects folders without hashing and shows a failure with a dash for the digest", async () => {
    await info(entry("Docs", 0, true));
    expect(inspects[0]).toMatchObject({ hash: false });
    await act(async () => inspects[0].fail(new Error("permission denied")));
    await vi.waitFor(() => expect(byTest("info-blake3")!.textContent).toBe("—"));
    expect(byTest("dialog-info")!.querySelector("[role=alert]")!.textContent).toBe("permission denied");
  });

  it("names an archive's kind and offers no edit for it inside another archive", async () => {
    const member = { ...entry("inner.zip"), uri: "archive:///d/outer.zip!/inner.zip" };
    await info(member);
    const dialog = byTest("dialog-info")!;
    expect(dialog.textContent).toContain("Archive (.zip)");
    const labels = [...dialog.querySelectorAll("button")].map((button) => button.textContent);
    expect(labels).not.toContain("Edit");
    expect(labels).not.toContain("Multi-rename");
    expect(labels).not.toContain("Reveal");
  });
});
