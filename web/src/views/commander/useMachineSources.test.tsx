import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";

// The sync dashboard's rounds, answered by hand in whatever order a test chooses.
const dashboards: Array<(answer: unknown) => void> = [];
vi.mock("../../shell/api", () => ({
  api: { syncDashboard: () => new Promise((resolve) => dashboards.push(resolve)) },
  hasRoute: (route: string) => route === "sync_dashboard",
}));

const { useMachineSources } = await import("./useMachineSources");

const dom = mountedRoot({ language: "en" });
function Probe() {
  const { syncDir } = useMachineSources([], "this-pc");
  return <output data-testid="sync-dir">{syncDir ?? ""}</output>;
}
/** Answers a round and lets every step of the answer's way to the view run (no timer is involved). */
async function answer(round: number, value: unknown) {
  await act(async () => {
    dashboards[round](value);
    for (let step = 0; step < 10; step++) await Promise.resolve();
  });
}
const shown = () => dom.container.querySelector("[data-testid=sync-dir]")!.textContent;

afterEach(() => vi.useRealTimers());

describe("the commander's machine sources", () => {
  it("keeps the newer round's data when an earlier round answers after it", async () => {
    vi.useFakeTimers();
    await act(async () => dom.root.render(<Probe />));
    expect(dashboards).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(dashboards).toHaveLength(2);
    await answer(1, { sync_dir: "/newer" });
    expect(shown()).toBe("/newer");
    await answer(0, { sync_dir: "/older" });
    expect(shown()).toBe("/newer");
  });
});
