import { describe, expect, it } from "vitest";
import type { OverlayCapabilities } from "../../shell/bridge/commands";
import { notificationPlatform } from "./notify-platform";
import { english, hungarian } from "../../i18n/fixed-language.test-support";

const caps = (change: Partial<OverlayCapabilities>): OverlayCapabilities => ({
  platform: "linux",
  supports_floating_bubble: true,
  supports_native_push: true,
  wayland_limited: false,
  macos_floating_dock: false,
  ...change,
});

describe("the notification platform's name", () => {
  it.each([
    ["the mobile host", caps({ platform: "android", wayland_limited: true }), "Android Bubbles API (Play Safe)"],
    [
      "a macOS dock",
      caps({ platform: "macos", macos_floating_dock: true }),
      "macOS Floating Dock + Notification Center",
    ],
    ["a Wayland session", caps({ wayland_limited: true }), "Linux Wayland (Push + Tray)"],
    ["Windows", caps({ platform: "windows" }), "Windows Toast + Floating Chat Head"],
    ["an X11 desktop", caps({}), "Desktop Overlay + Push"],
    ["a plain browser", caps({ platform: "web", supports_floating_bubble: false }), "Desktop Overlay + Push"],
    ["no answer", null, "Desktop Overlay + Push"],
  ])("on %s", (_, given, expected) => {
    expect(notificationPlatform(given, english)).toBe(expected);
  });

  it("names the tray in Hungarian", () => {
    expect(notificationPlatform(caps({ wayland_limited: true }), hungarian)).toBe("Linux Wayland (Push + Tálca)");
  });
});
