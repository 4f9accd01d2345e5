import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../helpers/hook-probe.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { englishWith } from "../i18n/fixed-language.test-support";
import { resetConnectionForTest } from "./connection";
import { stubServiceLinks } from "./service-stubs.test-support";
import { shownPercent, useQuickUpdate } from "./useQuickUpdate";

const dom = mountedRoot();
const toasts: string[] = [];
const statuses: Array<Record<string, unknown>> = [];
const probe = hookProbe<ReturnType<typeof useQuickUpdate>>();
let answers: Record<string, () => Response>;
const paths: string[] = [];

const staged = { update_available: true, staged_version: "1.4.0", latest_version: "1.4.0" };

const useStagedUpdate = () =>
  useQuickUpdate(
    staged,
    (text) => toasts.push(text),
    englishWith,
    (next) => statuses.push(next),
  );

beforeEach(() => {
  resetConnectionForTest();
  toasts.length = 0;
  statuses.length = 0;
  paths.length = 0;
  answers = {};
  stubServiceLinks((async (input: RequestInfo | URL) => {
    const path = new URL(String(input), "http://localhost").pathname;
    paths.push(path);
    return answers[path]?.() ?? new Response("{}");
  }) as () => Promise<Response>);
});
afterEach(() => vi.unstubAllGlobals());

async function runIt() {
  act(() => dom.root.render(<probe.Probe hook={useStagedUpdate} />));
  await act(async () => probe.seen.current.run());
  await vi.waitFor(() => expect(probe.seen.current.running).toBe(false));
}

describe("quick update", () => {
  it.each([
    [{ phase: "downloading", percent: 40 }, 40],
    [{ phase: "verifying", percent: 90 }, 90],
    [{ phase: "installing", percent: 100 }, null],
    [{ phase: "downloading" }, null],
    [null, null],
  ])("shows the percentage of %j as %j", (progress, shown) => {
    expect(shownPercent(progress)).toBe(shown);
  });

  it("installs the staged release, tells the install's words and reads the status again", async () => {
    const after = { update_available: false, current_version: "1.4.0" };
    answers["/api/updates/apply-staged"] = () =>
      new Response(JSON.stringify({ ok: true, detail: "Restarting into 1.4.0", launched: true }));
    answers["/api/updates/status"] = () => new Response(JSON.stringify(after));
    await runIt();
    expect(paths).toContain("/api/updates/apply-staged");
    expect(toasts).toEqual(["Restarting into 1.4.0"]);
    expect(statuses).toEqual([after]);
  });

  it("words a failure as a failed update", async () => {
    answers["/api/updates/apply-staged"] = () =>
      new Response(JSON.stringify({ ok: false, error: "Nincs újabb kiadás elérhető." }), { status: 404 });
    await runIt();
    expect(toasts).toEqual(["Update failed: Nincs újabb kiadás elérhető."]);
    expect(statuses).toEqual([]);
  });
});
