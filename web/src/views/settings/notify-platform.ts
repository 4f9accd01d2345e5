// The name of the notification system the chat uses on this host, chosen from the capabilities
// the shell reports (a plain browser and the mobile host report fixed ones).
import type { OverlayCapabilities } from "../../shell/bridge/commands";

export function notificationPlatform(caps: OverlayCapabilities | null, tr: (hu: string, en: string) => string): string {
  if (caps?.platform === "android") return "Android Bubbles API (Play Safe)";
  if (caps?.macos_floating_dock) return "macOS Floating Dock + Notification Center";
  if (caps?.wayland_limited) return tr("Linux Wayland (Push + Tálca)", "Linux Wayland (Push + Tray)");
  if (caps?.platform === "windows") return "Windows Toast + Floating Chat Head";
  return "Desktop Overlay + Push";
}
