import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { UpdatesTab } from "./UpdatesTab";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { settle } from "../../helpers/view-events.test-support";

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

describe("the install progress", () => {
  it("offers no second install while one started before the tab opened still runs", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(
        answerByPath({
          "/api/updates/prefs": { mode: "notify" },
          "/api/updates/status": {
            current_version: "2.32.0",
            latest_version: "2.33.0",
            update_available: true,
            releases: [{ tag: "v2.33.0", name: "2.33.0", is_newer: true }],
          },
          "/api/updates/rollbacks": [],
          "/api/updates/progress": { active: true, phase: "downloading", percent: 40, version: "2.33.0" },
        }),
      ),
    );
    await renderInLanguage(dom, "en", <UpdatesTab />);
    const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=updates-install]");
    await vi.waitFor(() => expect(button()?.textContent).toBe("Updating (40%)…"));
    expect(button()?.disabled).toBe(true);
  });

  it("keeps a finished install's progress when a poll asked before it answers after it", async () => {
    // The progress answers in the order the test releases them; every other path as above.
    const held: Array<(answer: unknown) => void> = [];
    const others = answerByPath({
      "/api/updates/prefs": { mode: "notify" },
      "/api/updates/status": { current_version: "2.32.0", releases: [] },
      "/api/updates/rollbacks": [],
    });
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL) => {
        if (new URL(String(input), "http://localhost").pathname !== "/api/updates/progress") return others(input);
        const answer = await new Promise((resolve) => held.push(resolve));
        return new Response(JSON.stringify(answer), { status: 200 });
      }),
    );
    const running = { active: true, phase: "downloading", percent: 10, version: "2.33.0" };
    await renderInLanguage(dom, "en", <UpdatesTab />);
    await vi.waitFor(() => expect(held).toHaveLength(1));
    held[0](running);
    const card = () => dom.container.querySelector<HTMLElement>("[data-testid=updates-progress]");
    await vi.waitFor(() => expect(card()?.dataset.phase).toBe("downloading"));
    // Two polls while it runs: the later one tells it finished, the earlier one answers last.
    await vi.waitFor(() => expect(held).toHaveLength(3));
    held[2]({ active: false, phase: "done", percent: 100, version: "2.33.0" });
    await vi.waitFor(() => expect(card()?.dataset.phase).toBe("done"));
    held[1]({ ...running, percent: 40 });
    await settle();
    expect(card()?.dataset.phase).toBe("done");
  });
});
