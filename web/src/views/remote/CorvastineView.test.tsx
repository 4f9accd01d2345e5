import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import CorvastineView from "./CorvastineView";
import { kCopiedMarkMs } from "./copy-notice";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { holdClocks } from "../../helpers/clocks.test-support";
import { stubRouteFetch, type RouteCall, refusal } from "../../helpers/route-fetch.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { viewProps } from "../../helpers/view-props.test-support";
import { submit } from "../../helpers/view-events.test-support";
import { forgetKeptState } from "../../helpers/kept-state";

let routes: Record<string, unknown>;
let calls: RouteCall[];

const selfDevice = {
  id: "self",
  node_id: "n-self",
  name: "forge",
  os: "Linux",
  kind: "self",
  online: true,
  transport: "local",
  display_count: 1,
  can_one_click: true,
};
const oneDisplay = [{ index: 1, name: "Main", width: 800, height: 600, is_main: true }];

beforeEach(() => {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
  routes = {
    "/api/remote/devices": {
      self_device: selfDevice,
      self_display_count: 1,
      self_node_id: "abcdefghijklmnopqrstuvwxyz",
      has_screen_permission: true,
      has_accessibility_permission: true,
      own_devices: [selfDevice],
    },
    "/api/remote/share-code/active": [],
    "/api/remote/displays": { displays: oneDisplay, allow_control: true },
    "/api/remote/screen/frame": () => new Response(new Blob(["jpeg"], { type: "image/jpeg" }), { status: 200 }),
    "/api/remote/screen/wall": { frames: [], total_ms: 3 },
    "/api/remote/screen/input": { ok: true, needs_accessibility: false, detail: "" },
  };
  calls = stubRouteFetch(() => routes);
  URL.createObjectURL = vi.fn(() => "blob:frame");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});
const dom = mountedRoot();
const showToast = vi.fn();

const $ = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const click = (element: Element | null) => act(async () => (element as HTMLElement).click());
const fetchedUrls = () => vi.mocked(fetch).mock.calls.map(([input]) => new URL(String(input), "http://localhost"));
const inputs = () => calls.filter((call) => call.path === "/api/remote/screen/input").map((call) => call.body);

async function mount(change: Partial<ModuleViewProps> = {}) {
  showToast.mockReset();
  await renderInLanguage(dom, "en", <CorvastineView {...viewProps("corvastine", showToast, change)} />);
  await vi.waitFor(() => expect($("rm-connect")).not.toBeNull());
}

/** Connects this machine's card and waits for its one display's first frame. */
async function connectSelf() {
  await click($("rm-connect"));
  await vi.waitFor(() => expect($("rm-frame")).not.toBeNull());
}

/** A share code of this machine as the service lists it: waiting for a viewer, control allowed. */
const share = (code: string) => ({
  code,
  invite_token: "",
  node_id: "n-self",
  display_count: 1,
  host_name: "forge",
  host_os: "Linux",
  viewer_name: "",
  allow_control: true,
  status: "waiting",
});

describe("connecting", () => {
  it("keeps the wall the user picked while the display list was still on its way", async () => {
    let release: () => void = () => {};
    const listed = new Promise<void>((resolve) => (release = resolve));
    routes["/api/remote/displays"] = () => listed.then(() => ({ displays: oneDisplay, allow_control: true }));
    routes["/api/remote/screen/wall"] = {
      frames: [{ display: oneDisplay[0], data_url: "data:image/jpeg;base64,AA==", capture_ms: 4, error: "" }],
      total_ms: 4,
    };
    await mount();
    await click($("rm-connect"));
    await vi.waitFor(() => expect($("rm-display-all")).not.toBeNull());
    await click($("rm-display-all"));
    await act(async () => release());
    await vi.waitFor(() => expect(document.querySelectorAll("[data-testid=rm-tile] img").length).toBe(1));
    expect($("rm-display-all")?.className).toContain("on");
    expect($("rm-frame")).toBeNull();
  });
});

describe("answers and clicks that overlap", () => {
  // How many held answers the page has read to the end.
  let read = 0;
  /** A route whose answers wait, each until the test releases it. */
  const heldRoute = (path: string, answers: unknown[]) => {
    const releases: Array<() => void> = [];
    let next = 0;
    routes[path] = () => {
      const response = new Response(JSON.stringify(answers[next++]), { status: 200 });
      const text = response.text.bind(response);
      response.text = () => text().finally(() => (read += 1));
      return new Promise((resolve) => releases.push(() => resolve(response)));
    };
    return releases;
  };
  /** Releases a held answer and waits until the page has read it and done what it does with it. */
  const answerHeld = async (release: () => void) => {
    const before = read;
    await act(async () => release());
    await vi.waitFor(() => expect(read).toBe(before + 1));
    await act(async () => {});
  };

  it("a share list asked first and answered last does not replace the newer one", async () => {
    await mount();
    await click($("rm-tab-share"));
    const releases = heldRoute("/api/remote/share-code/active", [[share("1111-1111-1111")], []]);
    await click($("rm-reload"));
    await click($("rm-reload"));
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    await answerHeld(releases[1]);
    await answerHeld(releases[0]);
    expect($("rm-code")).toBeNull();
  });

  it("a machine's displays answered after a disconnect do not connect it again", async () => {
    await mount();
    const releases = heldRoute("/api/remote/displays", [{ displays: oneDisplay, allow_control: true }]);
    await click($("rm-connect"));
    await vi.waitFor(() => expect($("rm-disconnect")).not.toBeNull());
    await click($("rm-disconnect"));
    await vi.waitFor(() => expect(releases).toHaveLength(1));
    await answerHeld(releases[0]);
    expect(showToast).not.toHaveBeenCalledWith(expect.stringContaining("Connected"));
    expect($("rm-frame")).toBeNull();
  });

  it.each([
    ["rm-new-code", "/api/remote/share-code/create", share("2222-2222-2222")],
    [
      "rm-join",
      "/api/remote/share-code/join",
      { session: share("2222-2222-2222"), mode: "local", displays: oneDisplay },
    ],
  ])("a second click on %s while the first request runs sends nothing", async (button, path, answer) => {
    await mount();
    await click($("rm-tab-share"));
    if (button === "rm-join") typeInto($("rm-join-field") as HTMLInputElement, "2222-2222-2222");
    const releases = heldRoute(`POST ${path}`, [answer]);
    await click($(button));
    await vi.waitFor(() => expect(($(button) as HTMLButtonElement).disabled).toBe(true));
    await click($(button));
    await answerHeld(releases[0]);
    await vi.waitFor(() => expect(($(button) as HTMLButtonElement | null)?.disabled ?? false).toBe(false));
    expect(calls.filter((call) => call.path === path)).toHaveLength(1);
  });
});

describe("loading", () => {
  it("toasts a failed first load with the error's text", async () => {
    routes["/api/remote/devices"] = refusal(500, "service asleep");
    await renderInLanguage(
      dom,
      "en",
      <CorvastineView moduleId="corvastine" onHome={() => {}} showToast={showToast} phone={false} popout={false} />,
    );
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith(expect.stringContaining("Corvastine load error:")));
    expect(showToast.mock.calls.at(-1)?.[0]).toContain("service asleep");
  });
});

describe("the single-display viewer", () => {
  it("says in the page's words that the service cannot be reached while its frames cannot be fetched", async () => {
    await mount();
    await connectSelf();
    routes["/api/remote/screen/frame"] = () => Promise.reject(new TypeError("Failed to fetch"));
    await vi.waitFor(() =>
      expect(document.querySelector(".rm-error")?.textContent).toBe("The local service cannot be reached."),
    );
    routes["/api/remote/screen/frame"] = () =>
      new Response(new Blob(["jpeg"], { type: "image/jpeg" }), { status: 200 });
    await vi.waitFor(() => expect(document.querySelector(".rm-error")).toBeNull());
  });
});

describe("the machine cards", () => {
  it("count one display in the singular on this machine's bar and its card", async () => {
    await mount();
    expect($("rm-self")?.textContent).toMatch(/1 display(?!s)/);
    expect($("rm-device")?.textContent).toMatch(/1 display(?!s)/);
  });
});

describe("the viewer's inputs", () => {
  it("sends the text field's text from its send button and empties the field", async () => {
    await mount();
    await connectSelf();
    const field = $("rm-text") as HTMLInputElement;
    act(() => typeInto(field, "hello there"));
    await click($("rm-text-send"));
    await vi.waitFor(() => expect($("rm-detail")?.textContent).toBe("Text sent"));
    expect(inputs()).toEqual([{ peer: "self_host", display_index: 1, action: "text", text: "hello there" }]);
    expect(field.value).toBe("");
  });

  it("keeps a text the service could not send in the field, with the error on the detail line", async () => {
    await mount();
    await connectSelf();
    routes["POST /api/remote/screen/input"] = refusal(502, "peer gone");
    const field = $("rm-text") as HTMLInputElement;
    act(() => typeInto(field, "hello there"));
    await click($("rm-text-send"));
    await vi.waitFor(() => expect($("rm-detail")?.textContent).toBe("Input error: peer gone"));
    expect(field.value).toBe("hello there");
    expect(($("rm-text-send") as HTMLButtonElement).disabled).toBe(false);
    routes["POST /api/remote/screen/input"] = { ok: true, needs_accessibility: false, detail: "" };
    await click($("rm-text-send"));
    await vi.waitFor(() => expect($("rm-detail")?.textContent).toBe("Text sent"));
    expect(field.value).toBe("");
  });

  it.each([
    ["rm-text", "rm-text-send", "/api/remote/screen/input"],
    ["rm-clipboard", "rm-clipboard-send", "/api/remote/clipboard/push"],
  ])("%s is sent once however often its button is pressed while it is sent", async (fieldId, button, path) => {
    await mount();
    await connectSelf();
    let release = () => {};
    routes[`POST ${path}`] = () =>
      new Promise((resolve) => (release = () => resolve({ ok: true, needs_accessibility: false, detail: "" })));
    act(() => typeInto($(fieldId) as HTMLInputElement, "hello there"));
    await click($(button));
    await vi.waitFor(() => expect(($(button) as HTMLButtonElement).disabled).toBe(true));
    await click($(button));
    await act(async () => release());
    await vi.waitFor(() => expect(($(button) as HTMLButtonElement).disabled).toBe(false));
    expect(calls.filter((call) => call.path === path && call.body?.text === "hello there")).toHaveLength(1);
  });

  it("captures keys only on the viewer, never from its text fields, and keeps them from the page", async () => {
    await mount();
    await connectSelf();
    const pageKeys = vi.fn();
    window.addEventListener("keydown", pageKeys);
    try {
      await click($("rm-capture-keys"));
      const viewer = $("rm-viewer")!;
      await act(async () => {
        viewer.dispatchEvent(new KeyboardEvent("keydown", { key: "q", bubbles: true, cancelable: true }));
        viewer.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", ctrlKey: true, bubbles: true }));
        $("rm-text")!.dispatchEvent(new KeyboardEvent("keydown", { key: "x", bubbles: true }));
      });
      await vi.waitFor(() => expect(inputs()).toHaveLength(2));
      expect(inputs()).toEqual([
        { peer: "self_host", display_index: 1, action: "text", text: "q" },
        { peer: "self_host", display_index: 1, action: "key", key: "ArrowUp", modifiers: ["ctrl"] },
      ]);
      // Only the key typed in the text field reached the page's own handlers.
      expect(pageKeys).toHaveBeenCalledTimes(1);
      expect(pageKeys.mock.calls[0][0].key).toBe("x");
    } finally {
      window.removeEventListener("keydown", pageKeys);
    }
  });

  it("moves the focus into the viewer when the capture is switched on, and leaves keys on its controls to them", async () => {
    await mount();
    await connectSelf();
    const capture = $("rm-capture-keys")! as HTMLButtonElement;
    capture.focus();
    await click(capture);
    expect(capture.getAttribute("aria-pressed")).toBe("true");
    expect(document.activeElement).toBe($("rm-viewer"));
    // Tab, Enter and the arrows typed on the toolbar's button and choice list do their own work.
    for (const [control, key] of [
      [capture, "Enter"],
      [capture, "Tab"],
      [$("rm-rate")!, "ArrowDown"],
      [$("rm-disconnect")!, " "],
    ] as Array<[HTMLElement, string]>) {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      await act(async () => control.dispatchEvent(event));
      expect(event.defaultPrevented).toBe(false);
    }
    expect(inputs()).toEqual([]);
    await act(async () => $("rm-viewer")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true })));
    await vi.waitFor(() =>
      expect(inputs()).toEqual([{ peer: "self_host", display_index: 1, action: "key", key: "Tab", modifiers: [] }]),
    );
  });

  it("ignores clicks of a view-only session with the view-only toast", async () => {
    routes["/api/remote/displays"] = { displays: oneDisplay, allow_control: false };
    await mount();
    await connectSelf();
    await click($("rm-frame"));
    expect(showToast).toHaveBeenCalledWith("This session is in view-only mode.");
    expect(inputs()).toEqual([]);
  });

  it("puts the viewer area into full screen and leaves it on the second press", async () => {
    await mount();
    await connectSelf();
    const viewer = $("rm-viewer")!;
    const request = vi.fn(async () => {
      Object.defineProperty(document, "fullscreenElement", { configurable: true, value: viewer });
      document.dispatchEvent(new Event("fullscreenchange"));
    });
    const exit = vi.fn(async () => {
      Object.defineProperty(document, "fullscreenElement", { configurable: true, value: null });
      document.dispatchEvent(new Event("fullscreenchange"));
    });
    viewer.requestFullscreen = request;
    document.exitFullscreen = exit;
    try {
      await click($("rm-fullscreen"));
      expect(request).toHaveBeenCalledTimes(1);
      await click($("rm-fullscreen"));
      expect(exit).toHaveBeenCalledTimes(1);
    } finally {
      Object.defineProperty(document, "fullscreenElement", { configurable: true, value: null });
    }
  });
});

describe("controller mode", () => {
  it("keeps the toolbar's controls behind a switch on a phone", async () => {
    routes["/api/remote/devices"] = {
      ...(routes["/api/remote/devices"] as object),
      own_devices: [
        selfDevice,
        { ...selfDevice, id: "studio", node_id: "n-studio", name: "studio", kind: "lan_peer", transport: "lan" },
      ],
    };
    await mount({ phone: true });
    // The phone's own card comes last and cannot connect; the studio connects.
    await click(document.querySelector("[data-testid=rm-device][data-name=studio] [data-testid=rm-connect]"));
    await vi.waitFor(() => expect($("rm-viewer")).not.toBeNull());
    expect($("rm-rate")).toBeNull();
    expect($("rm-disconnect")).not.toBeNull();
    await click($("rm-controls-toggle"));
    expect($("rm-rate")).not.toBeNull();
    expect($("rm-fullscreen")).not.toBeNull();
  });
});

describe("copy buttons", () => {
  it("mark the copied node id for a moment", async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText }, userAgent: navigator.userAgent });
    await mount();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await click($("rm-node-id"));
    // The copy's own promises settle; no time passes.
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(writeText).toHaveBeenCalledWith("abcdefghijklmnopqrstuvwxyz");
    expect(showToast).toHaveBeenCalledWith("Node id copied to clipboard!");
    expect($("rm-node-id")?.querySelector("svg")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(kCopiedMarkMs - 1));
    expect($("rm-node-id")?.querySelector("svg")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect($("rm-node-id")?.querySelector("svg")).toBeNull();
  });
});

describe("sharing this machine", () => {
  it.each([
    ["en", "waiting", "Copy the code", "Stop sharing"],
    ["hu", "várakozik", "Kód másolása", "Megosztás leállítása"],
  ])("names a share code's state and its icon buttons in the page's language (%s)", async (lang, state, copy, stop) => {
    routes["/api/remote/share-code/active"] = [share("1234-5678-9012")];
    showToast.mockReset();
    await renderInLanguage(dom, lang, <CorvastineView {...viewProps("corvastine", showToast)} />);
    await vi.waitFor(() => expect($("rm-tab-share")).not.toBeNull());
    await click($("rm-tab-share"));
    await vi.waitFor(() => expect($("rm-code")).not.toBeNull());
    expect($("rm-code-status")?.textContent).toBe(state);
    expect([$("rm-copy-code")?.title, $("rm-stop")?.title]).toEqual([copy, stop]);
  });
});

describe("joining by code", () => {
  it("connects to the partner with the answer's displays, node and code, view only as shared", async () => {
    routes["POST /api/remote/share-code/join"] = {
      session: {
        code: "1234-5678-9012",
        invite_token: "",
        node_id: "n-session",
        display_count: 1,
        host_name: "Partner",
        host_os: "Linux",
        viewer_name: "Operator",
        allow_control: false,
        status: "active",
      },
      mode: "quic_p2p",
      peer_node_id: "n-partner",
      displays: oneDisplay,
    };
    await mount({ currentUserLabel: "Mira" });
    await click($("rm-tab-share"));
    act(() => typeInto($("rm-join-field") as HTMLInputElement, "1234 5678 9012"));
    await click($("rm-join"));
    await vi.waitFor(() => expect($("rm-frame")).not.toBeNull());
    expect(calls.find((call) => call.path === "/api/remote/share-code/join")?.body).toEqual({
      code: "1234-5678-9012",
      viewer_name: "Mira",
    });
    expect(showToast).toHaveBeenCalledWith("Connected to partner machine: Partner");
    expect(showToast).toHaveBeenCalledWith("Connected: Partner (1 display)");
    expect(calls.some((call) => call.path === "/api/remote/displays")).toBe(false);
    const frame = fetchedUrls().find((url) => url.pathname === "/api/remote/screen/frame")!;
    expect(frame.searchParams.get("peer")).toBe("n-partner");
    expect(frame.searchParams.get("code")).toBe("1234-5678-9012");
    expect($("rm-viewer")?.textContent).toContain("QUIC peer-to-peer");
    expect($("rm-viewer")?.textContent).toContain("view only");
  });

  it("shows only the twelve grouped digits of what is typed, also when the kept code is unchanged", async () => {
    await mount();
    await click($("rm-tab-share"));
    const field = $("rm-join-field") as HTMLInputElement;
    act(() => typeInto(field, "1234 5678 9012"));
    for (const typed of ["1234-5678-90123", "1234-5678-9012x"]) {
      act(() => typeInto(field, typed));
      expect(field.value).toBe("1234-5678-9012");
    }
  });

  it("keeps an invitation typed by hand, one character after the other", async () => {
    await mount();
    await click($("rm-tab-share"));
    const field = $("rm-join-field") as HTMLInputElement;
    const invitation = "qv-rem:AbC1";
    for (const character of invitation) act(() => typeInto(field, field.value + character));
    expect(field.value).toBe(invitation);
  });

  it("toasts the service's refusal", async () => {
    routes["POST /api/remote/share-code/join"] = new Response(
      JSON.stringify({ error: "Adj meg 12 számjegyű kódot (XXXX-XXXX-XXXX) vagy Internetes qv-rem:... meghívót!" }),
      { status: 400 },
    );
    await mount();
    await click($("rm-tab-share"));
    await click($("rm-join"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith(expect.stringMatching(/^Connection error: /)));
    expect($("rm-viewer")).toBeNull();
  });
});

describe("Enter in a one-line field", () => {
  it.each([
    [
      "joins by the typed code",
      async () => {
        await click($("rm-tab-share"));
        act(() => typeInto($("rm-join-field") as HTMLInputElement, "1234 5678 9012"));
        return $("rm-join-field");
      },
      "/api/remote/share-code/join",
      { code: "1234-5678-9012", viewer_name: expect.any(String) },
    ],
    [
      "saves the machine added by its node id",
      async () => {
        await click($("rm-host-open"));
        act(() => typeInto($("rm-host-name") as HTMLInputElement, "Studio"));
        act(() => typeInto($("rm-host-node") as HTMLInputElement, "n-studio"));
        return $("rm-host-node");
      },
      "/api/remote/hosts",
      { name: "Studio", peer_id: "n-studio", unattended_enabled: true, host_os: "macOS / Quendrial Zozuz" },
    ],
  ])("%s, as the form's button does", async (_, fill, path, body) => {
    routes[`POST ${path}`] = refusal(400, "refused");
    await mount();
    const field = await fill();
    await submit(field!.closest("form"));
    await vi.waitFor(() => expect(calls.find((call) => call.path === path)?.body).toEqual(body));
  });
});

describe("half-typed forms", () => {
  it("keep the code typed to join across a visit to the other tab and to another module", async () => {
    await mount();
    await click($("rm-tab-share"));
    act(() => typeInto($("rm-join-field") as HTMLInputElement, "1234 5678"));
    await click($("rm-tab-devices"));
    await click($("rm-tab-share"));
    expect(($("rm-join-field") as HTMLInputElement).value).toBe("1234-5678");
    act(() => dom.root.render(<p>another module</p>));
    await mount();
    await click($("rm-tab-share"));
    expect(($("rm-join-field") as HTMLInputElement).value).toBe("1234-5678");
  });

  it("keep the machine being added by its node id across a visit to another module", async () => {
    await mount();
    await click($("rm-host-open"));
    act(() => typeInto($("rm-host-name") as HTMLInputElement, "Studio"));
    act(() => dom.root.render(<p>another module</p>));
    await mount();
    expect(($("rm-host-name") as HTMLInputElement).value).toBe("Studio");
  });
});

describe("pointer moves and scrolls", () => {
  // The viewer connected to this machine with a frame of 800 × 600 drawn, and the inputs of one
  // action it has sent.
  async function connectedFrame() {
    await mount();
    await connectSelf();
    const frame = $("rm-frame") as HTMLImageElement;
    Object.defineProperty(frame, "naturalWidth", { configurable: true, value: 800 });
    Object.defineProperty(frame, "naturalHeight", { configurable: true, value: 600 });
    return frame;
  }
  const sent = (action: string) => inputs().filter((body) => (body as { action?: string }).action === action);
  const kWall = Date.UTC(2026, 9, 25, 1, 0);

  it("moves still go out every 75 ms after the wall clock was set back an hour", async () => {
    // The 75 ms pace between moves must follow the time that passed, not the wall clock: set
    // back by an hour, it would hold every move (the remote pointer stands still) for that hour.
    const clocks = holdClocks(kWall, 50_000);
    try {
      const frame = await connectedFrame();
      const move = () =>
        act(async () => frame.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 1, clientY: 1 })));
      await move();
      await vi.waitFor(() => expect(sent("move")).toHaveLength(1));
      clocks.setWallBy(-3_600_000);
      clocks.pass(100);
      // Tried until the first move's request has finished (one at a time is the other rule).
      await vi.waitFor(async () => {
        await move();
        expect(sent("move")).toHaveLength(2);
      });
    } finally {
      clocks.restore();
    }
  });

  it("scrolls still go out every 90 ms after the wall clock was set back an hour", async () => {
    const clocks = holdClocks(kWall, 50_000);
    try {
      const frame = await connectedFrame();
      const scroll = () =>
        act(async () => frame.dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 100 })));
      await scroll();
      await vi.waitFor(() => expect(sent("scroll")).toHaveLength(1));
      clocks.setWallBy(-3_600_000);
      clocks.pass(100);
      await scroll();
      await vi.waitFor(() => expect(sent("scroll")).toHaveLength(2));
    } finally {
      clocks.restore();
    }
  });
});
