import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../helpers/hook-probe.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "./connection";
import { answerByPath } from "./service-stubs.test-support";
import { useApplyProfile, type ApplyProfileInputs } from "./useApplyProfile";
import type { Workspace } from "./workspaces";

const dom = mountedRoot();
const probe = hookProbe<(profile: Record<string, unknown>) => void>();
let stored: Workspace[];

function inputs(activeWorkspaceId: string): ApplyProfileInputs {
  return {
    setTheme: vi.fn(),
    setLang: vi.fn(),
    activeWorkspaceId,
    setWorkspaces: vi.fn(),
    applyWorkspace: vi.fn(),
    reloadCustomLocales: vi.fn(async () => {}),
  };
}

beforeEach(() => {
  resetConnectionForTest();
  stored = [
    { id: "home", name: "Home" },
    { id: "work", name: "Work" },
  ];
  vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/workspaces": () => stored, "/api/network/sovereignty": {} })));
});
afterEach(() => vi.unstubAllGlobals());

const requested = (path: string) =>
  vi.mocked(fetch).mock.calls.some(([input]) => new URL(String(input), "http://localhost").pathname === path);

async function applied(frame: ApplyProfileInputs, profile: Record<string, unknown>) {
  act(() => dom.root.render(<probe.Probe hook={() => useApplyProfile(frame)} />));
  await act(async () => probe.seen.current(profile));
}

describe("applying a profile document", () => {
  it("takes the look, reads the workspaces and languages again, and applies the document's workspace", async () => {
    const frame = inputs("gone");
    await applied(frame, {
      sync_mask: {},
      sections: { general: { theme: "dark", language: "de", active_workspace_id: "work", conflict_policy: "merge" } },
    });
    expect(frame.setTheme).toHaveBeenCalledWith("dark");
    expect(frame.setLang).toHaveBeenCalledWith("de");
    await vi.waitFor(() => expect(frame.setWorkspaces).toHaveBeenCalledWith(stored));
    expect(frame.applyWorkspace).toHaveBeenCalledWith({ id: "work", name: "Work" });
    expect(frame.reloadCustomLocales).toHaveBeenCalledTimes(1);
  });

  it("keeps the active workspace that is still listed", async () => {
    const frame = inputs("home");
    await applied(frame, { sync_mask: {} });
    await vi.waitFor(() => expect(frame.setWorkspaces).toHaveBeenCalledWith(stored));
    expect(frame.applyWorkspace).not.toHaveBeenCalled();
  });

  it("leaves out what the sync mask turns off", async () => {
    const frame = inputs("home");
    await applied(frame, {
      sync_mask: { general: false, workspaces: false, locales: false },
      sections: { general: { theme: "dark" } },
    });
    expect(frame.setTheme).not.toHaveBeenCalled();
    expect(requested("/api/workspaces")).toBe(false);
    expect(frame.reloadCustomLocales).not.toHaveBeenCalled();
  });
});
