import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { smartCopyHandOverOf, trayTarget, useShellIntents } from "./useShellIntents";

describe("trayTarget", () => {
  it.each([
    [
      { app: "murrowen", channelId: "c1" },
      { kind: "chat", channelId: "c1" },
    ],
    [
      { app: "vault", vaultTab: "search" },
      { kind: "vault", tab: "search" },
    ],
    [{ app: "fennimar" }, { kind: "module", id: "corvastine" }],
    [{ settingsTab: "updates" }, null],
  ])("%j goes to %j", (payload, target) => expect(trayTarget(payload)).toEqual(target));
});

describe("smartCopyHandOverOf", () => {
  it.each([
    [
      { sources: ["local:///a"], dest_dir: "local:///b" },
      "move",
      { tab: "move", sources: ["local:///a"], destDir: "local:///b" },
    ],
    [{ sources: ["local:///a"] }, "MOVE", { tab: "copy", sources: ["local:///a"], destDir: "" }],
    [{ sources: [] }, "copy", null],
    [{ sources: "local:///a" }, "copy", null],
    [null, "copy", null],
  ])("%j with mode %j hands over %j", (payload, mode, expected) =>
    expect(smartCopyHandOverOf(payload, mode)).toEqual(expected),
  );
});

describe("the shell's intents", () => {
  const dom = mountedRoot();
  const handlers = new Map<string, (payload: unknown) => void>();
  beforeEach(() => {
    handlers.clear();
    window.__QUENDRIAL_SHELL__ = {
      invoke: vi.fn(async () => undefined),
      listen: async (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
      emit: vi.fn(),
    };
  });
  afterEach(() => {
    delete window.__QUENDRIAL_SHELL__;
  });

  function Probe(props: Parameters<typeof useShellIntents>[0]) {
    useShellIntents(props);
    return null;
  }

  async function mount(main = true) {
    const options = {
      main,
      open: vi.fn(),
      openChat: vi.fn(),
      openModule: vi.fn(),
      onSettingsTab: vi.fn(),
      onQuickAction: vi.fn(),
      onSmartCopy: vi.fn(),
    };
    await act(async () => dom.root.render(<Probe {...options} />));
    await vi.waitFor(() => expect(handlers.has("pass-intent")).toBe(true));
    return options;
  }

  const send = (event: string, payload: unknown) => act(() => handlers.get(event)!(payload));

  it("a module intent opens the module its alias names; one for smart copy with sources hands them over", async () => {
    const options = await mount();
    send("pass-intent", { app_id: "gwendorel" });
    expect(options.open).toHaveBeenCalledWith("hub");
    send("pass-intent", { app_id: "nothing-known" });
    expect(options.open).toHaveBeenCalledTimes(1);
    send("pass-intent", { app_id: "brindlet", action: "move", sources: ["local:///x"], dest_dir: "local:///y" });
    expect(options.onSmartCopy).toHaveBeenCalledWith({ tab: "move", sources: ["local:///x"], destDir: "local:///y" });
  });

  it("a smart-copy hand-over with sources is handed on; an empty one is ignored", async () => {
    const options = await mount(false);
    send("brindlet-incoming", { mode: "copy", sources: [] });
    expect(options.onSmartCopy).not.toHaveBeenCalled();
    send("brindlet-incoming", { mode: "copy", sources: ["local:///a"] });
    expect(options.onSmartCopy).toHaveBeenCalledWith({ tab: "copy", sources: ["local:///a"], destDir: "" });
    // a pop-out does not follow the tray
    expect(handlers.has("tray-navigate")).toBe(false);
  });

  it("a tray navigation to a chat channel opens it, and its settings tab opens the settings", async () => {
    const options = await mount();
    await vi.waitFor(() => expect(handlers.has("tray-navigate")).toBe(true));
    send("tray-navigate", { app: "murrowen", channelId: "chn_1", settingsTab: "general" });
    expect(options.openChat).toHaveBeenCalledWith("chn_1");
    expect(options.open).not.toHaveBeenCalled();
    expect(options.onSettingsTab).toHaveBeenCalledWith("general");
  });
});
