import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../helpers/hook-probe.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { english, englishWith } from "../i18n/fixed-language.test-support";
import { resetConnectionForTest } from "./connection";
import { stubServiceLinks } from "./service-stubs.test-support";
import { useFrameWorkspaces } from "./useFrameWorkspaces";
import type { Workspace } from "./workspaces";

const dom = mountedRoot();
const toasts: string[] = [];
const probe = hookProbe<ReturnType<typeof useFrameWorkspaces>>();
let refuse = false;
// A save held until the test refuses it (the first save sent while it is set).
let held: ((refused: boolean) => void) | null = null;
let holdNext = false;
const sent: Array<{ path: string; body: Workspace }> = [];

const useFrame = () =>
  useFrameWorkspaces({
    theme: "light",
    setTheme: () => {},
    lang: "en",
    setLang: () => {},
    setFavorites: () => {},
    showToast: (text) => toasts.push(text),
    tr: english,
    trf: englishWith,
  });

beforeEach(() => {
  resetConnectionForTest();
  toasts.length = 0;
  sent.length = 0;
  refuse = false;
  held = null;
  holdNext = false;
  // the service answers a save with the record it stored
  stubServiceLinks((async (input: RequestInfo | URL, init?: RequestInit) => {
    if (holdNext) {
      holdNext = false;
      const refused = await new Promise<boolean>((answer) => (held = answer));
      if (refused) return new Response(JSON.stringify({ ok: false, error: "disk full" }), { status: 507 });
    }
    if (refuse) return new Response(JSON.stringify({ ok: false, error: "disk full" }), { status: 507 });
    const body = JSON.parse(String(init?.body ?? "{}")) as Workspace;
    sent.push({ path: new URL(String(input), "http://localhost").pathname, body });
    return new Response(JSON.stringify(body));
  }) as () => Promise<Response>);
});
afterEach(() => vi.unstubAllGlobals());

async function mountWith(workspaces: Workspace[], activeId: string) {
  act(() => dom.root.render(<probe.Probe hook={useFrame} />));
  act(() => probe.seen.current.setWorkspaces(workspaces));
  act(() => probe.seen.current.applyWorkspace(workspaces.find((w) => w.id === activeId)!));
}

const two: Workspace[] = [
  { id: "default", name: "Default", theme: "light", color: "#2563EB" },
  { id: "ws-2", name: "Studio", theme: "dark", color: "#059669" },
];

describe("updating a workspace", () => {
  it.each([
    ["another workspace", "ws-2"],
    ["the active workspace", "default"],
  ])("saves %s, keeps the answer and says so", async (_name, id) => {
    await mountWith(two, "default");
    const target = two.find((w) => w.id === id)!;
    await act(() => probe.seen.current.updateWorkspace(target, { name: "Renamed", color: "#7C3AED" }));
    expect(sent).toEqual([{ path: `/api/workspaces/${id}`, body: { ...target, name: "Renamed", color: "#7C3AED" } }]);
    expect(probe.seen.current.workspaces.find((w) => w.id === id)).toMatchObject({ name: "Renamed", color: "#7C3AED" });
    expect(toasts).toEqual(['Workspace updated: "Renamed"']);
  });

  it("names the built-in default workspace in the page's language", async () => {
    const builtIn = { id: "default", name: "Alapértelmezett munkaterület", theme: "light" } as Workspace;
    await mountWith([builtIn], "default");
    await act(() => probe.seen.current.updateWorkspace(builtIn, { show_hidden: true }));
    expect(toasts).toEqual(['Workspace updated: "Default workspace"']);
  });

  it("ignores a name that trims to nothing", async () => {
    await mountWith(two, "default");
    await act(() => probe.seen.current.updateWorkspace(two[1], { name: "   " }));
    expect(sent).toEqual([]);
    expect(toasts).toEqual([]);
  });

  it("does not write again a workspace deleted while its editor was open, and says it is gone", async () => {
    await mountWith(two, "default");
    await act(() => probe.seen.current.deleteWorkspace(two[1]));
    sent.length = 0;
    let answer: boolean | undefined;
    await act(async () => {
      answer = await probe.seen.current.updateWorkspace(two[1], { name: "Renamed" });
    });
    expect(answer).toBe(false);
    expect(sent).toEqual([]);
    expect(toasts).toEqual(["This record no longer exists: it was deleted in the meantime."]);
    expect(probe.seen.current.workspaces.map((w) => w.id)).toEqual(["default"]);
  });

  it("tells a failed save in its own words and keeps the stored copy", async () => {
    await mountWith(two, "default");
    refuse = true;
    await act(() => probe.seen.current.updateWorkspace(two[1], { name: "Renamed" }));
    expect(toasts).toEqual(["Failed to update workspace."]);
    expect(probe.seen.current.workspaces.find((w) => w.id === "ws-2")?.name).toBe("Studio");
  });
});

describe("saving the active workspace", () => {
  it.each([
    ["a stored change says nothing", false, []],
    ["a refused change is told", true, ["Failed to update workspace."]],
  ])("%s", async (_name, refused, told) => {
    await mountWith(two, "default");
    refuse = refused;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await act(async () => probe.seen.current.saveActiveWorkspace({ show_hidden: true }));
    await vi.waitFor(() => expect(refused ? toasts.length : sent.length).toBe(1));
    expect(toasts).toEqual(told);
    warn.mockRestore();
  });
});

describe("a refused save of the active workspace", () => {
  const apps = () => probe.seen.current.workspaces.find((w) => w.id === "default")?.installed_apps;
  const withApps: Workspace[] = [{ id: "default", name: "Default", theme: "light", installed_apps: ["varmello"] }];

  it("puts the change back, so an app installed is not shown as installed", async () => {
    await mountWith(withApps, "default");
    refuse = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await act(async () => probe.seen.current.saveActiveWorkspace({ installed_apps: ["varmello", "brindlet"] }));
    expect(apps()).toEqual(["varmello", "brindlet"]);
    await vi.waitFor(() => expect(toasts).toEqual(["Failed to update workspace."]));
    expect(apps()).toEqual(["varmello"]);
    // Once the service takes saves again, the same install is stored and shown.
    refuse = false;
    await act(async () => probe.seen.current.saveActiveWorkspace({ installed_apps: ["varmello", "brindlet"] }));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    expect(apps()).toEqual(["varmello", "brindlet"]);
    warn.mockRestore();
  });

  it("leaves a later save's change alone: that save carries it and its own answer decides", async () => {
    await mountWith(withApps, "default");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    holdNext = true;
    await act(async () => probe.seen.current.saveActiveWorkspace({ installed_apps: ["varmello", "brindlet"] }));
    await vi.waitFor(() => expect(held).not.toBeNull());
    await act(async () => probe.seen.current.saveActiveWorkspace({ show_hidden: true }));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    await act(async () => held!(true));
    await vi.waitFor(() => expect(toasts).toEqual(["Failed to update workspace."]));
    expect(sent[0].body).toMatchObject({ installed_apps: ["varmello", "brindlet"], show_hidden: true });
    expect(apps()).toEqual(["varmello", "brindlet"]);
    warn.mockRestore();
  });
});

describe("a new workspace", () => {
  it("takes the frame's current values but not the active workspace's members, data sources or marketplace records", async () => {
    const guarded: Workspace = {
      id: "default",
      name: "Agency",
      theme: "light",
      left_uri: "local:///work",
      right_uri: "local:///out",
      show_hidden: true,
      verify_after_copy: false,
      conflict_policy: "skip",
      installed_apps: ["varmello"],
      pinned_widgets: ["storage-meter"],
      color: "#EC4899",
      members: [{ id: "m-1", label: "Guest", role: "restricted_app" }],
      data_sources: [{ id: "ds-1", name: "Brand KB" }],
      marketplace_items: ["ws-tpl-agency-studio"],
      published_to_marketplace: true,
    } as Workspace;
    await mountWith([guarded], "default");
    await act(() => probe.seen.current.createWorkspace("Fresh"));
    expect(sent.at(-1)?.body).toMatchObject({
      name: "Fresh",
      description: "",
      left_uri: "local:///work",
      right_uri: "local:///out",
      show_hidden: true,
      verify_after_copy: false,
      conflict_policy: "skip",
      installed_apps: ["varmello"],
      pinned_widgets: ["storage-meter"],
      color: "",
      members: [],
      data_sources: [],
      marketplace_items: [],
      published_to_marketplace: false,
    });
    expect(toasts).toEqual(['Workspace created: "Fresh"']);
  });
});

describe("a role's workspace", () => {
  it("is announced with a built-in role's name in the page's language; the stored name stays", async () => {
    await mountWith(two, "default");
    await act(() =>
      probe.seen.current.createWorkspace("AI Agent (Szabályozott Vault)", { modules: ["varmello"], widgets: [] }),
    );
    expect(sent.at(-1)?.body.name).toBe("AI Agent (Szabályozott Vault)");
    expect(toasts).toEqual(["Activated workspace: AI Agent (governed Vault)"]);
  });
});

// The forms that call these keep what the user typed when the save did not happen.
describe("what a workspace save resolves", () => {
  it.each([
    ["a create the service takes", "create", false, true],
    ["a create the service refuses", "create", true, false],
    ["an update the service takes", "update", false, true],
    ["an update the service refuses", "update", true, false],
  ] as const)("%s", async (_case, what, refused, made) => {
    await mountWith(two, "default");
    refuse = refused;
    let answer: boolean | undefined;
    await act(async () => {
      answer =
        what === "create"
          ? await probe.seen.current.createWorkspace("Fresh")
          : await probe.seen.current.updateWorkspace(two[1], { name: "Renamed" });
    });
    expect(answer).toBe(made);
  });

  it("an update with a blank name resolves false", async () => {
    await mountWith(two, "default");
    let answer: boolean | undefined;
    await act(async () => {
      answer = await probe.seen.current.updateWorkspace(two[1], { name: "  " });
    });
    expect(answer).toBe(false);
  });
});
