// Intents from the shell: tray navigation and quick actions in the main window, module
// intents and smart-copy hand-overs in every frame, and what a mobile host held for the page.
import { useEffect, useRef } from "react";
import { api, hasRoute } from "./api";
import { onShellEvent } from "./bridge/commands";
import { pendingBrindlet, pendingTalkChannel } from "./host-handovers";
import { normalizeAppId } from "./registry";
import type { ModuleHandOver, SmartCopyHandOver } from "./views";

export interface TrayNavigation {
  app?: string;
  vaultTab?: string;
  settingsTab?: string;
  channelId?: string;
}

/** Where a tray navigation goes: a chat channel, the vault on a tab, or a module (the retired
 *  remote-access name stands for its successor). The settings tab is opened beside it. */
export function trayTarget(
  payload: TrayNavigation | null | undefined,
): { kind: "chat"; channelId: string } | { kind: "vault"; tab: string } | { kind: "module"; id: string } | null {
  if (payload?.channelId) return { kind: "chat", channelId: payload.channelId };
  if (payload?.vaultTab) return { kind: "vault", tab: payload.vaultTab };
  if (payload?.app) return { kind: "module", id: payload.app === "fennimar" ? "corvastine" : payload.app };
  return null;
}

/** A smart-copy hand-over from the desktop (or a mobile host): only one that names sources; it
 *  moves only when it says "move". */
export function smartCopyHandOverOf(
  payload: { sources?: unknown; dest_dir?: unknown } | null | undefined,
  mode: unknown,
): SmartCopyHandOver | null {
  const sources = Array.isArray(payload?.sources)
    ? payload.sources.filter((source): source is string => typeof source === "string" && source !== "")
    : [];
  if (sources.length === 0) return null;
  return {
    tab: mode === "move" ? "move" : "copy",
    sources,
    destDir: typeof payload?.dest_dir === "string" ? payload.dest_dir : "",
  };
}

export function useShellIntents(options: {
  main: boolean;
  open: (id: string) => void;
  openChat: (channelId: string | null) => void;
  openModule: (id: string, handOver?: ModuleHandOver) => void;
  onSettingsTab: (tab: string) => void;
  onQuickAction: (action: { action: string; nonce: number }) => void;
  /** Opens smart copy with what was handed to it. */
  onSmartCopy: (handOver: SmartCopyHandOver) => void;
}): void {
  const { main, open, openChat, openModule, onSmartCopy } = options;
  // The two setters are read when an event arrives; they do not restart the listeners.
  const onSettingsTab = useRef(options.onSettingsTab);
  const onQuickAction = useRef(options.onQuickAction);
  useEffect(() => {
    onSettingsTab.current = options.onSettingsTab;
    onQuickAction.current = options.onQuickAction;
  });
  useEffect(() => {
    const stops: Array<Promise<() => void>> = [];
    if (main) {
      stops.push(
        onShellEvent<TrayNavigation>("tray-navigate", (p) => {
          const target = trayTarget(p);
          if (target?.kind === "chat") openChat(target.channelId);
          else if (target?.kind === "vault") openModule("vault", { tab: target.tab });
          else if (target?.kind === "module") open(target.id);
          if (p?.settingsTab) onSettingsTab.current(p.settingsTab);
        }),
      );
      stops.push(
        onShellEvent<{ action?: string }>("omberlayne-quick-action", (p) => {
          onQuickAction.current({ action: p?.action || "record", nonce: Date.now() });
          open("omberlayne");
        }),
      );
    }
    const handSmartCopy = (payload: { sources?: unknown; dest_dir?: unknown; mode?: unknown } | null | undefined) => {
      const handOver = smartCopyHandOverOf(payload, payload?.mode);
      if (handOver) onSmartCopy(handOver);
    };
    stops.push(
      onShellEvent<{ app_id?: string; action?: string; sources?: unknown; dest_dir?: unknown }>("pass-intent", (p) => {
        const id = normalizeAppId(p?.app_id ?? "");
        if (!id) return;
        const handOver = id === "brindlet" ? smartCopyHandOverOf(p, p?.action) : null;
        if (handOver) onSmartCopy(handOver);
        else open(id);
      }),
    );
    stops.push(
      onShellEvent<{ sources?: unknown; dest_dir?: unknown; mode?: unknown }>("brindlet-incoming", handSmartCopy),
    );
    // the same page under a mobile host: its hand-overs arrive as window events
    const openChannel = (event: Event) => {
      const id = (event as CustomEvent<{ channelId?: unknown }>).detail?.channelId;
      openChat(typeof id === "string" && id.trim() !== "" ? id.trim() : null);
    };
    const handOver = (event: Event) => handSmartCopy((event as CustomEvent).detail);
    window.addEventListener("quendrial:open-talk-channel", openChannel);
    window.addEventListener("quendrial:brindlet-incoming", handOver);
    // What a mobile host held for the page since it started: a chat channel, a smart-copy
    // hand-over (which smart copy reads from the service's inbox once pushed there).
    if (main) {
      const channel = pendingTalkChannel();
      if (channel) openChat(channel);
      const waiting = pendingBrindlet();
      if (waiting && hasRoute("brindlet_inbox_push"))
        void api
          .brindletInboxPush({ body: waiting })
          .then(() => open("brindlet"))
          .catch(() => {});
    }
    return () => {
      stops.forEach((stop) => void stop.then((fn) => fn()));
      window.removeEventListener("quendrial:open-talk-channel", openChannel);
      window.removeEventListener("quendrial:brindlet-incoming", handOver);
    };
  }, [main, open, openChat, openModule, onSmartCopy]);
}
