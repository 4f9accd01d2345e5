import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { DriveCloudRules } from "./DriveCloudRules";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";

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
