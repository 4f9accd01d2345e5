import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { UpdatesTab } from "./UpdatesTab";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";

const kNotice = "A sérült update_prefs.json félretéve ide: /cfg/update_prefs.json.corrupt-1.";

let prefsAnswer: Record<string, unknown> = {};

beforeEach(() => {
  prefsAnswer = {};
  const base = { mode: "notify", check_interval_hours: 6, keep_rollback_count: 3, auto_backup_before_update: true };
  vi.stubGlobal(
    "fetch",
    vi.fn(
      answerByPath({
        "/api/updates/prefs": () => ({ ...base, ...prefsAnswer }),
        "/api/updates/status": { current_version: "2.32.0", releases: [] },
        "/api/updates/rollbacks": [],
      }),
    ),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot();

describe("the updates section", () => {
  it("tells that a damaged preferences file was set aside", async () => {
    prefsAnswer = { damaged_file_notice: kNotice };
    await renderInLanguage(dom, "hu", <UpdatesTab />);
    await vi.waitFor(() =>
      expect(dom.container.querySelector("[data-testid=updates-error]")?.textContent).toContain(kNotice),
    );
  });

  it("shows no warning for preferences that read", async () => {
    await renderInLanguage(dom, "hu", <UpdatesTab />);
    await vi.waitFor(() => expect(dom.container.querySelector("select")).not.toBeNull());
    expect(dom.container.querySelector("[data-testid=updates-error]")).toBeNull();
  });
});
