import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import type { SyncDashboard } from "./sync-rules";
import { enterValue } from "../../helpers/user-input.test-support";

// The service as the view sees it: the dashboard each refresh returns, and the requests sent.
let board: SyncDashboard;
let dashboardReads = 0;
let deviceRecords: unknown[] = [];
const sent: Array<[string, unknown]> = [];
// When a list, the dashboard reads wait there (each with the dashboard as it was when asked).
let heldDashboards: Array<() => void> | null = null;
// When a list, the settings saves wait there (a slow service).
let heldSettings: Array<() => void> | null = null;
// The service's refusal of "sync now", when a test sets one (a text, or the failure itself).
let nowRefusal: string | Error | null = null;
vi.mock("../../shell/api", () => {
  const record = (name: string) => async (options?: { body?: unknown }) => {
    sent.push([name, options?.body]);
    return { ok: true };
  };
  return {
    api: {
      syncDashboard: async () => {
        dashboardReads += 1;
        const asked = structuredClone(board);
        const waiting = heldDashboards;
        if (waiting) return new Promise((resolve) => waiting.push(() => resolve(asked)));
        return asked;
      },
      devicesList: async () => deviceRecords,
      networkMeshGet: async () => ({ local_invite_uri: "qv-peer://abc@127.0.0.1:1", static_peers: [] }),
      syncUpdateSettings: async (options?: { body?: unknown }) => {
        sent.push(["settings", options?.body]);
        const waiting = heldSettings;
        if (waiting) await new Promise<void>((resolve) => waiting.push(resolve));
        return { ok: true };
      },
      syncReload: record("reload"),
      syncNow: async () => {
        if (nowRefusal) throw typeof nowRefusal === "string" ? new Error(nowRefusal) : nowRefusal;
        return { ok: true };
      },
      syncTogglePause: record("pause"),
      syncSetKey: record("key"),
      syncSetPermission: record("permission"),
      syncCreateFolder: async (options?: { body?: { name?: string } }) => {
        sent.push(["create", options?.body]);
        if (options?.body?.name === "..") throw new Error("Invalid folder name");
        return { ok: true };
      },
    },
    callRoute: async () => {
      throw new Error("no route");
    },
    hasRoute: () => false,
  };
});

const { default: SyncView } = await import("./SyncView");
const { ServiceUnreachable } = await import("../../shell/connection");

function dashboard(change: Partial<SyncDashboard> = {}): SyncDashboard {
  return {
    engine_mode: "embedded",
    status: { endpoint_id: "E0", paused: false, state_label: "Online", last_sync: null },
    device_name: "desk",
    sync_dir: "/home/u/Varmello",
    sync_interval_secs: 15,
    last_error: null,
    key: "VL-AAAA-BBBB-CCCC-DDDD-EEEE",
    peers: [{ endpoint_id: "P1", short_id: "P1…", device_name: "laptop", online: true, file_count: 2 }],
    folders: [
      {
        name: "Docs",
        file_count: 1,
        total_bytes: 10,
        visible_on_peers: ["laptop"],
        visibility: { mode: "shared_all" },
      },
    ],
    files: [],
    trash: [],
    active_transfer: null,
    ...change,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  localStorage.setItem("varmello2-lang", "en");
  sent.length = 0;
  deviceRecords = [];
  nowRefusal = null;
  heldDashboards = null;
  heldSettings = null;
  board = dashboard();
});
afterEach(() => {
  vi.useRealTimers();
});
const dom = mountedRoot();

const props = { moduleId: "sync", onHome: () => {}, showToast: () => {}, phone: false, popout: false };
const openedModules: Array<[string, unknown]> = [];
async function mount() {
  openedModules.length = 0;
  const onOpenModule = (id: string, handOver?: unknown) => void openedModules.push([id, handOver]);
  await renderInLanguage(dom, "en", <SyncView {...props} onOpenModule={onOpenModule} />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(10);
  });
}
async function nextRefresh() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(2600);
  });
}
const byTest = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
function click(id: string) {
  act(() => byTest(id)!.click());
}
function type(element: HTMLInputElement | HTMLSelectElement, value: string) {
  act(() => enterValue(element, value));
}

// The settings tab opened, `typed` entered as the cycle and the save button pressed.
async function saveCycle(typed: string) {
  await mount();
  click("sync-tab-settings");
  type(byTest("sync-settings-interval") as HTMLInputElement, typed);
  await act(async () => {
    byTest("sync-settings-save")!.click();
    await vi.advanceTimersByTimeAsync(10);
  });
}

describe("the folder-sync view", () => {
  it("keeps the settings the user is editing when a refresh arrives, and saves them", async () => {
    await mount();
    click("sync-tab-settings");
    const name = byTest("sync-settings-name") as HTMLInputElement;
    expect(name.value).toBe("desk");
    type(name, "my desk");
    board = dashboard({ device_name: "renamed elsewhere", sync_interval_secs: 0 });
    await nextRefresh();
    expect((byTest("sync-settings-name") as HTMLInputElement).value).toBe("my desk");
    type(byTest("sync-settings-interval") as HTMLInputElement, "1");
    await act(async () => {
      byTest("sync-settings")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(sent).toContainEqual([
      "settings",
      { sync_dir: "/home/u/Varmello", device_name: "my desk", sync_interval_secs: 3 },
    ]);
    // saved: the form follows the service again
    await nextRefresh();
    expect((byTest("sync-settings-name") as HTMLInputElement).value).toBe("renamed elsewhere");
    expect((byTest("sync-settings-interval") as HTMLInputElement).value).toBe("15");
  });

  it("keeps what the user typed while a slow save ran, for the next save", async () => {
    await mount();
    click("sync-tab-settings");
    heldSettings = [];
    type(byTest("sync-settings-name") as HTMLInputElement, "my desk");
    await act(async () => {
      byTest("sync-settings")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      await vi.advanceTimersByTimeAsync(10);
    });
    type(byTest("sync-settings-name") as HTMLInputElement, "my laptop");
    board = dashboard({ device_name: "my desk" });
    await act(async () => {
      heldSettings![0]();
      await vi.advanceTimersByTimeAsync(10);
    });
    await nextRefresh();
    expect((byTest("sync-settings-name") as HTMLInputElement).value).toBe("my laptop");
  });

  it.each([
    ["1", 3],
    ["-5", 3],
  ])("saves a cycle of %s seconds typed in the field as %i, through the save button", async (typed, secs) => {
    await saveCycle(typed);
    expect(sent).toContainEqual(["settings", expect.objectContaining({ sync_interval_secs: secs })]);
  });

  // Above 2^53 the body would carry another number than the one typed, past 2^64 or from 10^21
  // (exponent form, "1e+30") one the service refuses with its bare type error; the view says
  // what is wrong and sends nothing.
  it.each(["1e30", "99999999999999999999", "9007199254740992"])(
    "refuses a cycle of %s seconds, too large to send, with a message and no save",
    async (typed) => {
      await saveCycle(typed);
      expect(sent.filter(([name]) => name === "settings")).toEqual([]);
      expect(byTest("sync-error")!.textContent).toBe("The cycle can be at most 9007199254740991 seconds.");
    },
  );

  it("in bridged mode offers the switch to the embedded engine and keeps the settings shut", async () => {
    board = dashboard({ engine_mode: "bridged_v056" });
    await mount();
    expect(byTest("sync-reload")).not.toBeNull();
    click("sync-tab-settings");
    expect((byTest("sync-settings-save") as HTMLButtonElement).disabled).toBe(true);
    expect((byTest("sync-settings-dir") as HTMLInputElement).disabled).toBe(true);
    expect(dom.container.textContent).toContain("v0.5.6");
  });

  it("shows the first 200 matching files while the tab counts every tracked file", async () => {
    board = dashboard({
      files: Array.from({ length: 250 }, (_, i) => ({
        path: `f/${i}.txt`,
        size: 1,
        local_only: false,
        synced_peers: 1,
        total_peers: 1,
        missing_peers: [],
      })),
    });
    await mount();
    expect(byTest("sync-tab-files")!.textContent).toBe("Files (250)");
    click("sync-tab-files");
    expect(dom.container.querySelectorAll("[data-testid=sync-file]").length).toBe(200);
  });

  it("shows what the scans leave out of the synchronisation, and only when something is", async () => {
    await mount();
    click("sync-tab-files");
    expect(byTest("sync-left-out")).toBeNull();
    board = dashboard({ left_out_count: 3, left_out: [".git/", "build/", "notes.tmp"] });
    await nextRefresh();
    expect(byTest("sync-left-out")!.textContent).toContain("Left out of sync (3)");
    const paths = [...dom.container.querySelectorAll("[data-testid=sync-left-out-path]")].map((li) => li.textContent);
    expect(paths).toEqual([".git/", "build/", "notes.tmp"]);
    board = dashboard({ left_out_count: 150, left_out: ["a.tmp"] });
    await nextRefresh();
    expect(byTest("sync-left-out")!.textContent).toContain("The first 1 of 150");
  });

  it("says why a path is left out when the ignore rules are not the reason", async () => {
    board = dashboard({
      left_out_count: 4,
      left_out: ["a.tmp", "bad\\xFF.txt", "docs", "odd"],
      left_out_reasons: { "bad\\xFF.txt": "name_not_utf8", docs: "symbolic_link", odd: "some_new_reason" },
    });
    await mount();
    click("sync-tab-files");
    const items = [...dom.container.querySelectorAll("[data-testid=sync-left-out-item]")].map((li) => li.textContent);
    expect(items).toEqual([
      "a.tmp",
      "bad\\xFF.txt — its name is not valid UTF-8 text",
      "docs — symbolic link: sync does not follow it",
      "odd — some_new_reason",
    ]);
  });

  it("switching a folder to selected peers shares it with every known peer", async () => {
    await mount();
    click("sync-tab-folders");
    await act(async () => {
      type(dom.container.querySelector<HTMLSelectElement>("[data-testid=sync-folder-mode]")!, "selected_peers");
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(sent).toContainEqual([
      "permission",
      { folder: "Docs", mode: "selected_peers", allowed_peers: ["P1"], read_only_peers: [] },
    ]);
  });

  it("keeps a folder just made when a refresh asked before it answers after the action's own", async () => {
    await mount();
    click("sync-tab-folders");
    const waiting: Array<() => void> = [];
    heldDashboards = waiting;
    await nextRefresh();
    expect(waiting).toHaveLength(1);
    heldDashboards = null;
    board = dashboard({ folders: [...(board.folders ?? []), { name: "Proj", file_count: 0, total_bytes: 0 }] });
    type(byTest("sync-new-folder-name") as HTMLInputElement, "Proj");
    await act(async () => {
      byTest("sync-new-folder-create")!.click();
      await vi.advanceTimersByTimeAsync(10);
    });
    await act(async () => {
      waiting[0]();
      await vi.advanceTimersByTimeAsync(10);
    });
    const names = [...dom.container.querySelectorAll<HTMLElement>("[data-testid=sync-folder]")].map(
      (f) => f.dataset.name,
    );
    expect(names).toEqual(["Docs", "Proj"]);
  });

  it("hides the key until asked, and shows the service's error until a good refresh", async () => {
    board = dashboard({ last_error: "Peer refused the key" });
    await mount();
    expect(byTest("sync-key")!.textContent).toBe("VL-AAAA••••••••••••EEEE");
    click("sync-key-reveal");
    expect(byTest("sync-key")!.textContent).toBe("VL-AAAA-BBBB-CCCC-DDDD-EEEE");
    expect(byTest("sync-error")!.textContent).toBe("Peer refused the key");
    board = dashboard();
    await nextRefresh();
    expect(byTest("sync-error")).toBeNull();
  });
  it("keeps an action's refusal in view through later refreshes until the next action", async () => {
    await mount();
    click("sync-tab-folders");
    type(byTest("sync-new-folder-name") as HTMLInputElement, "..");
    await act(async () => {
      byTest("sync-new-folder")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(byTest("sync-error")!.textContent).toBe("Invalid folder name");
    await nextRefresh();
    await nextRefresh();
    expect(byTest("sync-error")!.textContent).toBe("Invalid folder name");
    type(byTest("sync-new-folder-name") as HTMLInputElement, "Photos");
    await act(async () => {
      byTest("sync-new-folder")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(byTest("sync-error")).toBeNull();
  });
  it("drops an action's 'cannot be reached' at the first good refresh once the service is back", async () => {
    nowRefusal = new ServiceUnreachable("The local service cannot be reached.");
    await mount();
    await act(async () => {
      byTest("sync-now")!.click();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(byTest("sync-error")!.textContent).toBe("The local service cannot be reached.");
    await nextRefresh();
    expect(byTest("sync-error")).toBeNull();
  });
  it("words the service's refusal while sync is switched off in the page's language", async () => {
    nowRefusal = "A P2P szinkronizáló modul jelenleg ki van kapcsolva";
    await mount();
    await act(async () => {
      byTest("sync-now")!.click();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(byTest("sync-error")!.textContent).toBe("The P2P sync module is switched off");
  });
  it("says in the page's language that another program runs folder sync on the settings folder", async () => {
    const held =
      "Egy másik program (folyamat 4242) futtatja a mappaszinkronizálást ezen a beállítási mappán: /home/u/.config/varmello";
    board = dashboard({ engine_mode: "failed", last_error: held });
    nowRefusal = "A P2P szinkronizáló motor hibával állt le: " + held;
    await mount();
    expect(byTest("sync-error")!.textContent).toBe(
      "Another program (process 4242) runs folder sync on this settings folder: /home/u/.config/varmello",
    );
    await act(async () => {
      byTest("sync-now")!.click();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(byTest("sync-error")!.textContent).toBe(
      "The P2P sync engine did not start: another program (process 4242) runs folder sync on this settings folder: /home/u/.config/varmello",
    );
  });
  it("asks nothing while the window is hidden, and asks at once when it is shown again", async () => {
    let state: DocumentVisibilityState = "visible";
    const visibility = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
    try {
      await mount();
      const afterMount = dashboardReads;
      await nextRefresh();
      expect(dashboardReads).toBe(afterMount + 1);
      state = "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
      const hidden = dashboardReads;
      await nextRefresh();
      await nextRefresh();
      expect(dashboardReads).toBe(hidden);
      board = dashboard({ device_name: "seen again" });
      state = "visible";
      await act(async () => {
        document.dispatchEvent(new Event("visibilitychange"));
        await vi.advanceTimersByTimeAsync(10);
      });
      expect(dashboardReads).toBe(hidden + 1);
    } finally {
      visibility.mockRestore();
    }
  });

  it.each([
    ["without device records: the local key and the endpoint id", [], ["__local__", "P1"]],
    [
      "with device records: their ids",
      [
        { id: "dev-self", device_name: "Desk" },
        { id: "dev-laptop", device_name: "other", peer_id: "P1", custom_name: "Work laptop" },
      ],
      ["dev-self", "dev-laptop"],
    ],
  ])("opens the drive inventory on a machine %s", async (_case, records, keys) => {
    deviceRecords = records;
    await mount();
    const buttons = [...dom.container.querySelectorAll<HTMLElement>("[data-testid=sync-machine-drives]")];
    expect(buttons).toHaveLength(2);
    for (const button of buttons) act(() => button.click());
    expect(openedModules).toEqual(keys.map((deviceName) => ["drives", { deviceName }]));
  });

  it("tells a relay that cannot be reached, and then that it is reached, while the peers stay online", async () => {
    board = dashboard({
      relay: {
        state: "unreachable",
        url: "turn:relay.example.org",
        relayed_address: null,
        error: "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.",
        reason: "the TURN server 192.0.2.7:3478 did not answer",
      },
    });
    await mount();
    expect(byTest("sync-relay")?.textContent).toBe(
      "The relay server cannot be reached; direct connections keep working. Reason: the TURN server 192.0.2.7:3478 did not answer",
    );
    expect(byTest("sync-peer-count")?.textContent).toContain("1 / 1");
    board = dashboard({
      relay: { state: "connected", url: "turn:relay.example.org", relayed_address: "192.0.2.7:49152" },
    });
    await nextRefresh();
    expect(byTest("sync-relay")?.textContent).toBe("The relay server is reached; relayed address: 192.0.2.7:49152");
  });

  it.each([
    ["without a running engine", null],
    ["in a mode without a relay", { state: "none" as const, url: "" }],
  ])("says nothing of a relay %s", async (_case, relay) => {
    board = dashboard({ relay });
    await mount();
    expect(byTest("sync-relay")).toBeNull();
  });
});

describe("a tab of the folder-sync view left for another", () => {
  it("keeps what was typed in it", async () => {
    await mount();
    const typed: [tab: string, field: string, text: string][] = [
      ["overview", "sync-pair-input", "qv-peer://xyz@10.0.0.2:7000"],
      ["folders", "sync-new-folder-name", "Photos"],
    ];
    for (const [tab, field, text] of typed) {
      click(`sync-tab-${tab}`);
      type(byTest(field) as HTMLInputElement, text);
    }
    click("sync-tab-trash");
    await nextRefresh();
    for (const [tab, field, text] of typed) {
      click(`sync-tab-${tab}`);
      expect((byTest(field) as HTMLInputElement).value, field).toBe(text);
    }
  });
});

describe("settings edited and not saved in the folder-sync view", () => {
  it("are shown again, still unsaved, when the view opens again after another module", async () => {
    await mount();
    click("sync-tab-settings");
    type(byTest("sync-settings-name") as HTMLInputElement, "studio");
    await renderInLanguage(dom, "en", <p>another module</p>);
    await mount();
    await nextRefresh();
    click("sync-tab-settings");
    expect((byTest("sync-settings-name") as HTMLInputElement).value).toBe("studio");
    await act(async () => {
      byTest("sync-settings")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    await nextRefresh();
    await renderInLanguage(dom, "en", <p>another module</p>);
    await mount();
    click("sync-tab-settings");
    expect((byTest("sync-settings-name") as HTMLInputElement).value).toBe("desk");
  });
});
