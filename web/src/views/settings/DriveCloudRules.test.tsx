import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { DriveCloudRules } from "./DriveCloudRules";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { choose, click, settle } from "../../helpers/view-events.test-support";

beforeEach(() => {
  const drive = { id: "d1", label: "Archive", is_online: true, file_count: 12, last_mount_path: "/mnt/a" };
  vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/drives": [drive] })));
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot();

describe("the drives' cloud rules", () => {
  it.each([
    ["hu", "12 fájl"],
    ["en", "12 files"],
  ])("a drive's file count reads in the page's language (%s)", async (lang, count) => {
    await renderInLanguage(dom, lang, <DriveCloudRules />);
    await vi.waitFor(() =>
      expect(dom.container.querySelector("[data-testid=settings-drive-d1]")?.textContent).toContain(count),
    );
  });
});

describe("a drive's file rules", () => {
  // Two drives; each drive's file list waits for the test to release it, and the rules set are kept.
  const held = new Map<string, Array<() => void>>();
  const rulesSet: Array<[string, unknown]> = [];
  const release = (driveId: string) => act(async () => held.get(driveId)?.shift()?.());
  beforeEach(() => {
    held.clear();
    rulesSet.length = 0;
    const drives = [
      { id: "d1", label: "Archive", is_online: true },
      { id: "d2", label: "Photos", is_online: true },
    ];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const path = new URL(String(input), "http://localhost").pathname;
        const files = /^\/api\/drives\/(d\d)\/files$/.exec(path);
        const rule = /^\/api\/drives\/(d\d)\/file-rule$/.exec(path);
        let answer: unknown = {};
        if (path === "/api/drives") answer = drives;
        else if (rule) {
          rulesSet.push([rule[1], JSON.parse(String(init?.body))]);
          answer = { file_rules: {} };
        } else if (files) {
          const driveId = files[1];
          await new Promise<void>((resolve) => held.set(driveId, [...(held.get(driveId) ?? []), resolve]));
          answer = [{ rel_path: `${driveId}-only.txt`, effective_mode: "backup", explicit_rule: null }];
        }
        return new Response(JSON.stringify(answer), { status: 200 });
      }),
    );
  });
  const fileNames = () =>
    [...dom.container.querySelectorAll("[data-testid=settings-drive-file] code")].map((c) => c.textContent);
  const openFiles = async (driveId: string) => {
    await vi.waitFor(() =>
      expect(dom.container.querySelector(`[data-testid=settings-drive-files-${driveId}]`)).not.toBeNull(),
    );
    await click(dom.container.querySelector(`[data-testid=settings-drive-files-${driveId}]`));
    await vi.waitFor(() => expect(held.get(driveId)?.length).toBeGreaterThan(0));
  };

  it("shows only the open drive's files, whichever answer comes last, so a rule goes to the drive it names", async () => {
    await renderInLanguage(dom, "en", <DriveCloudRules />);
    await openFiles("d1");
    await release("d1");
    await vi.waitFor(() => expect(fileNames()).toEqual(["d1-only.txt"]));
    // The second drive is opened: the first one's files are gone before its own arrive.
    await openFiles("d2");
    expect(fileNames()).toEqual([]);
    await release("d2");
    await vi.waitFor(() => expect(fileNames()).toEqual(["d2-only.txt"]));
    await choose(dom.container.querySelector<HTMLSelectElement>("[data-testid=settings-drive-file] select")!, "off");
    await vi.waitFor(() => expect(rulesSet).toEqual([["d2", { rel_path: "d2-only.txt", mode: "off" }]]));
  });

  it("drops a file list asked for a drive left before it answered", async () => {
    await renderInLanguage(dom, "en", <DriveCloudRules />);
    await openFiles("d1");
    await openFiles("d2");
    await release("d2");
    await vi.waitFor(() => expect(fileNames()).toEqual(["d2-only.txt"]));
    await release("d1");
    await settle();
    expect(fileNames()).toEqual(["d2-only.txt"]);
  });
});
