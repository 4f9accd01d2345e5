import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Frame } from "./Frame";
import { parsePageAddress } from "./modes";
import { resetConnectionForTest } from "./connection";
import { answerByPath, emptyLists, stubServiceLinks } from "./service-stubs.test-support";

beforeEach(() => {
  resetConnectionForTest();
  localStorage.clear();
  localStorage.setItem(
    "quendrial-alpha-terms-acceptance-v1",
    JSON.stringify({ accepted: true, terms_version: "2026.05-alpha" }),
  );
  stubServiceLinks(emptyLists);
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot();

// The page fetches a module's view, and the frame's and the commander's parts, when they are first
// shown; in the tests each first import is transformed cold, which on a machine busy with the
// whole suite has taken more than 15 s. The ones the tests show are imported with the file, so
// that no test waits for a transform: the frame still loads them on first use, from the cache.
await Promise.all([
  import("../views/commander/Commander"),
  import("../views/commander/CommanderDialogs"),
  import("../views/commander/CommanderMenu"),
  import("../views/commander/TransferStrip"),
  import("../views/vault/VaultView"),
  import("../views/skarvel/SkarvelView"),
  import("../views/hub/VuradHubView"),
  import("../views/brindlet/BrindletView"),
  import("./QuickClipboard"),
  import("../views/clipboard/PellinorView"),
  import("./deck/ControlDeck"),
]);

// A test that left a view loading would end with its import still under way, and the warning
// React logs when it lands could reach a worker already closing.
async function viewsLoaded() {
  await vi.waitFor(() => expect(dom.container.querySelector(".skeleton[aria-busy]")).toBeNull());
}

async function mount(search = "") {
  await renderInLanguage(dom, "en", <Frame address={parsePageAddress(search)} />);
  await viewsLoaded();
}

function activeModule(): string | null {
  return dom.container.querySelector(".module-area")?.getAttribute("data-module") ?? null;
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key, ...init })));
}

describe("frame", () => {
  it("opens a module's view inside the frame", async () => {
    await mount();
    // the main window starts in the file commander, whose view loads on first use
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="commander"]')).not.toBeNull());
    expect(activeModule()).toBe("varmello");
    await press("k", { ctrlKey: true, code: "KeyK" });
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="vault-view"]')).not.toBeNull());
    expect(activeModule()).toBe("vault");
    // on its search tab
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="vv-tab-search"]')?.className).toBe("on"));
    expect(dom.container.querySelector(".rail")).not.toBeNull();
    expect(dom.container.querySelector('[data-testid="terms-gate"]')).toBeNull();
  });

  it("Ctrl+K opens the vault, except while the web module is active", async () => {
    await mount("?app=skarvel");
    expect(activeModule()).toBe("skarvel");
    await press("k", { ctrlKey: true, code: "KeyK" });
    expect(activeModule()).toBe("skarvel");
    await act(async () => dom.root.unmount());
    dom.root = createRoot(dom.container);
    await mount();
    await press("k", { ctrlKey: true, code: "KeyK" });
    expect(activeModule()).toBe("vault");
  });

  it("Ctrl+Shift+V toggles the quick clipboard over the module; Escape closes it", async () => {
    await mount();
    const quick = () => dom.container.querySelector('[data-testid="quick-clipboard"]');
    await press("V", { ctrlKey: true, shiftKey: true, code: "KeyV" });
    // its script loads when it first opens
    await vi.waitFor(() => expect(quick()).not.toBeNull());
    await viewsLoaded();
    // other shortcuts stay off while it is open
    await press("P", { ctrlKey: true, shiftKey: true, code: "KeyP" });
    expect(dom.container.querySelector(".palette")).toBeNull();
    await press("Escape");
    expect(quick()).toBeNull();
    await press("V", { ctrlKey: true, shiftKey: true, code: "KeyV" });
    await press("V", { ctrlKey: true, shiftKey: true, code: "KeyV" });
    expect(quick()).toBeNull();
    expect(activeModule()).toBe("varmello");
  });

  it("the shortcuts are off while a dialog of the file commander is open, and back once it closes", async () => {
    await mount();
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="commander"]')).not.toBeNull());
    await press("F7", { code: "F7" });
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="dialog-mkdir"]')).not.toBeNull());
    await press("P", { ctrlKey: true, shiftKey: true, code: "KeyP" });
    await press("k", { ctrlKey: true, code: "KeyK" });
    expect(dom.container.querySelector(".palette")).toBeNull();
    expect(activeModule()).toBe("varmello");
    await press("Escape");
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="dialog-mkdir"]')).toBeNull());
    await press("P", { ctrlKey: true, shiftKey: true, code: "KeyP" });
    expect(dom.container.querySelector(".palette")).not.toBeNull();
  });

  it("the palette opens with Ctrl+Shift+P and switches the theme", async () => {
    await mount();
    await press("P", { ctrlKey: true, shiftKey: true, code: "KeyP" });
    const rows = [...dom.container.querySelectorAll(".palette-row")].map((row) => row.getAttribute("data-command"));
    expect(rows.slice(0, 4)).toEqual(["cmd-new-md", "cmd-new-file", "cmd-rename", "cmd-compare"]);
    expect(rows).toContain("cmd-app-hub");
    expect(rows.at(-1)).toBe("cmd-theme");
    expect(dom.container.querySelector('[data-command="cmd-theme"]')?.textContent).toContain("Theme: Dark");
    await act(async () => (dom.container.querySelector('[data-command="cmd-theme"]') as HTMLElement).click());
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem("vl_theme")).toBe("dark");
    expect(dom.container.querySelector(".palette")).toBeNull();
  });

  it("a main window without acceptance shows the terms gate; a pop-out never does", async () => {
    localStorage.clear();
    await mount("?app=hub");
    expect(dom.container.querySelector('[data-testid="terms-gate"]')).toBeNull();
    await act(async () => dom.root.unmount());
    dom.root = createRoot(dom.container);
    await mount();
    // The gate's code loads when it is first shown.
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="terms-gate"]')).not.toBeNull());
    // the Alt+Shift chords wait for the gate
    await press(" ", { altKey: true, shiftKey: true, code: "Space" });
    expect(activeModule()).toBe("varmello");
  });
  it("Ctrl+Shift+Space opens the deck on its apps tab and closes it when pressed again", async () => {
    await mount();
    const deck = () => dom.container.querySelector('[data-testid="control-deck"]');
    const selected = (id: string) =>
      dom.container.querySelector(`[data-testid="deck-tab-${id}"]`)?.getAttribute("aria-selected");
    await press(" ", { ctrlKey: true, shiftKey: true, code: "Space" });
    await vi.waitFor(() => expect(deck()).not.toBeNull());
    expect(selected("apps")).toBe("true");
    await act(async () => (dom.container.querySelector('[data-testid="deck-tab-sync"]') as HTMLElement).click());
    expect(selected("sync")).toBe("true");
    await press(" ", { ctrlKey: true, shiftKey: true, code: "Space" });
    await vi.waitFor(() => expect(deck()).toBeNull());
    await press(" ", { ctrlKey: true, shiftKey: true, code: "Space" });
    await vi.waitFor(() => expect(selected("apps")).toBe("true"));
    await viewsLoaded();
  });

  it("the sync pill shows the deck's sync tab, and pressed again on that tab closes the deck", async () => {
    await mount();
    const deck = () => dom.container.querySelector('[data-testid="control-deck"]');
    await act(async () => (dom.container.querySelector('[data-testid="header-cloud"]') as HTMLElement).click());
    await vi.waitFor(() => expect(deck()).not.toBeNull());
    expect(dom.container.querySelector('[data-testid="deck-tab-sync"]')?.getAttribute("aria-selected")).toBe("true");
    await act(async () => (dom.container.querySelector('[data-testid="deck-tab-apps"]') as HTMLElement).click());
    await act(async () => (dom.container.querySelector('[data-testid="header-cloud"]') as HTMLElement).click());
    expect(dom.container.querySelector('[data-testid="deck-tab-sync"]')?.getAttribute("aria-selected")).toBe("true");
    await act(async () => (dom.container.querySelector('[data-testid="header-cloud"]') as HTMLElement).click());
    await vi.waitFor(() => expect(deck()).toBeNull());
    await viewsLoaded();
  });

  it("a sign-in from the sync centre that the local-only mode refuses says so in the page's language", async () => {
    const refusal = {
      code: "offline_egress_blocked",
      error: "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (quendrial_id_oidc → id.example).",
    };
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL) =>
        new URL(String(input), "http://localhost").pathname === "/api/auth/quendrial/login"
          ? new Response(JSON.stringify(refusal), { status: 451 })
          : new Response("[]", { status: 200 }),
      ),
    );
    await mount();
    await act(async () => (dom.container.querySelector('[data-testid="header-cloud"]') as HTMLElement).click());
    const signIn = () => dom.container.querySelector<HTMLElement>('[data-testid="sync-centre-signin"] button');
    await vi.waitFor(() => expect(signIn()).not.toBeNull());
    await act(async () => signIn()!.click());
    await vi.waitFor(() =>
      expect(dom.container.querySelector('[data-testid="toast"]')?.textContent).toContain(
        "Offline / Air-Gapped mode active: outgoing internet connection blocked (quendrial_id_oidc → id.example).",
      ),
    );
    await viewsLoaded();
  });

  it.each([
    ["?app=marbellioth", "marbellioth"],
    ["?app=hub", "gwendorel"],
  ])("a hub pop-out opened as %s starts on its %s tab", async (search, tab) => {
    await mount(search);
    expect(activeModule()).toBe("hub");
    await vi.waitFor(() =>
      expect(dom.container.querySelector(`[data-testid="hub-tab-${tab}"]`)?.getAttribute("aria-selected")).toBe("true"),
    );
  });

  it("a module opened first shows the volumes the start loaded, before any poll", async () => {
    const volume = { id: "root", uri: "local:///", label: "/dev/sda1", total_bytes: 4096, available_bytes: 2048 };
    vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/volumes": [volume] }, [])));
    await mount("?app=brindlet");
    expect(activeModule()).toBe("brindlet");
    // the volume poll runs only for the commander and the drives; the strip takes the start's list
    await vi.waitFor(() =>
      expect(dom.container.querySelector('[data-testid="widget-storage-meter"]')?.textContent).toBe(
        "Volumes: 1 · 2.0 KB free",
      ),
    );
  });
});
