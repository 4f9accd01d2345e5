import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { hookProbe } from "../helpers/hook-probe.test-support";

// The shell's "theme-changed" event as the follower hears it.
let shellHandler: ((payload: { theme?: string }) => void) | null = null;
let unlistened = 0;
vi.mock("./bridge/commands", () => ({
  onShellEvent: async (_event: string, handler: (payload: { theme?: string }) => void) => {
    shellHandler = handler;
    return () => {
      unlistened += 1;
    };
  },
}));
vi.mock("./bridge/detect", () => ({ callMobileHost: () => {} }));

const { applyThemeToDocument, THEME_KEY, useOverlayTheme } = await import("./theme");
const dom = mountedRoot({ clearStorage: true });
const { Probe, seen } = hookProbe<string>();
const rootTheme = () => document.documentElement.getAttribute("data-theme");

async function follow() {
  await act(async () => dom.root.render(<Probe hook={useOverlayTheme} />));
}
function storageChange(value: string | null) {
  act(() => {
    window.dispatchEvent(new StorageEvent("storage", { key: THEME_KEY, newValue: value }));
  });
}

beforeEach(() => {
  shellHandler = null;
  unlistened = 0;
  document.documentElement.setAttribute("data-theme", "dark");
});

describe("the chat overlays' theme follower", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["Dark", "light"],
    [null, "light"],
  ])("starts from the stored copy %j as %s", async (stored, theme) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    await follow();
    expect(rootTheme()).toBe(theme);
    expect(seen.current).toBe(theme);
  });

  it("recolours on the main window's storage change and on the shell event, ignoring an empty one", async () => {
    await follow();
    storageChange("dark");
    expect(rootTheme()).toBe("dark");
    act(() => shellHandler!({ theme: "light" }));
    expect(rootTheme()).toBe("light");
    act(() => shellHandler!({ theme: "" }));
    expect(rootTheme()).toBe("light");
    storageChange("something else");
    expect(rootTheme()).toBe("light");
  });

  it("stops listening when the window's root unmounts", async () => {
    await follow();
    act(() => dom.root.render(null));
    expect(unlistened).toBe(1);
    storageChange("dark");
    expect(rootTheme()).not.toBe("dark");
  });
});

describe("the main window's theme", () => {
  it("sets the root attribute and the copy the other windows read", () => {
    applyThemeToDocument("dark");
    expect(rootTheme()).toBe("dark");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
  });
});
