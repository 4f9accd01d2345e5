import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { holdClocks } from "../../helpers/clocks.test-support";
import Commander from "./Commander";
import { refusal } from "../../helpers/route-fetch.test-support";
import type { ModuleViewProps } from "../../shell/views";

// No service answers: every pane shows its failure, which is all these tests need.
beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => refusal(500, "does not answer")),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot({ clearStorage: true, language: "en" });

/** Draws the commander as the frame mounts it, with `extra` props over the usual ones. */
const drawCommander = (extra: Partial<ModuleViewProps> = {}) =>
  act(async () =>
    dom.root.render(
      <I18nProvider>
        <Commander moduleId="varmello" onHome={() => {}} showToast={() => {}} phone={false} popout={false} {...extra} />
      </I18nProvider>,
    ),
  );

describe("the commander's refresh", () => {
  it("a pane's refresh button also asks the frame for the volume list again", async () => {
    const asked = vi.fn();
    window.addEventListener("quendrial:volumes-changed", asked);
    try {
      await drawCommander();
      const refresh = dom.container.querySelector<HTMLButtonElement>(
        "[data-testid=pane-left] [data-testid=fc-refresh]",
      )!;
      expect(asked).not.toHaveBeenCalled();
      await act(async () => refresh.click());
      expect(asked).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("quendrial:volumes-changed", asked);
    }
  });
});

describe("the active workspace's show-hidden switch", () => {
  const listedHidden = () =>
    vi
      .mocked(fetch)
      .mock.calls.map(([url]) => new URL(String(url), "http://page"))
      .filter((url) => url.pathname === "/api/vfs/list")
      .map((url) => url.searchParams.get("show_hidden"));

  it("a change saved in the workspace elsewhere (the settings) reaches the box and lists the panes again", async () => {
    const workspace = { id: "default", name: "Home", left_uri: "local:///a", right_uri: "local:///b" };
    const draw = (showHidden: boolean) => drawCommander({ workspace: { ...workspace, show_hidden: showHidden } });
    const box = () =>
      dom.container.querySelector<HTMLInputElement>("[data-testid=show-hidden] input, input[data-testid=show-hidden]")!;
    await draw(false);
    expect(box().checked).toBe(false);
    vi.mocked(fetch).mockClear();
    await draw(true);
    expect(box().checked).toBe(true);
    expect(listedHidden().filter((value) => value === "true").length).toBeGreaterThanOrEqual(2);
    vi.mocked(fetch).mockClear();
    await draw(true);
    expect(listedHidden()).toEqual([]);
  });
});

describe("a folder that no longer exists", () => {
  it("the pane falls back to the first volume and says the asked folder is gone", async () => {
    const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
    vi.mocked(fetch).mockImplementation(async (input) => {
      const url = new URL(String(input), "http://page");
      if (url.pathname === "/api/volumes") return answer(200, [{ id: "home", label: "Home", uri: "local:///home" }]);
      if (url.pathname !== "/api/vfs/list") return answer(500, { error: "does not answer" });
      const uri = url.searchParams.get("uri");
      if (uri === "local:///home/starred") return answer(400, { error: "Path does not exist: /home/starred" });
      return answer(200, { uri, parent_uri: null, entries: [] });
    });
    const toast = vi.fn();
    await drawCommander({
      showToast: toast,
      volumes: [{ id: "home", label: "Home", uri: "local:///home" }],
      moduleHandOver: { uri: "local:///home/starred" },
    });
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("The folder no longer exists: /home/starred"));
    expect(dom.container.querySelector("[data-testid=pane-left]")!.textContent).not.toContain("does not exist");
  });
});

describe("the panes while a transfer runs", () => {
  const listings = () =>
    vi.mocked(fetch).mock.calls.filter(([url]) => new URL(String(url), "http://page").pathname === "/api/vfs/list")
      .length;

  it("keep reloading every 2 s after the wall clock was set back an hour", async () => {
    // The page's clock is a wall clock: NTP or the user may set it back while a job runs. The
    // 2-second pace of the reloads must not stand still until the clock has caught up.
    const clocks = holdClocks(Date.UTC(2026, 9, 25, 1, 0), 10_000);
    try {
      const draw = (bytes: number) =>
        drawCommander({ transfers: [{ id: "job-1", status: "running", bytes_done: bytes }] });
      await draw(1);
      await vi.waitFor(() => expect(listings()).toBeGreaterThan(0));
      vi.mocked(fetch).mockClear();
      clocks.setWallBy(-3_600_000);
      clocks.pass(3_000);
      await draw(2);
      await vi.waitFor(() => expect(listings()).toBeGreaterThanOrEqual(2));
    } finally {
      clocks.restore();
    }
  });
});
