// Intents from the shell: tray navigation and quick actions in the main window, module
// intents and smart-copy hand-overs in every frame, and what a mobile host held for the page.
import { useEffect, useRef } from "react";
import { api, hasRoute } from "./api";
import { onShellEvent } from "./bridge/commands";
import { pendingBrindlet, pendingTalkChannel } from "./host-handovers";
import type { ModuleHandOver } from "./views";

export function useShellIntents(options: {
  main: boolean;
  open: (id: string) => void;
  openChat: (channelId: string | null) => void;
  openModule: (id: string, handOver?: ModuleHandOver) => void;
  onSettingsTab: (tab: string) => void;
  onQuickAction: (action: { action: string; nonce: number }) => void;
}): void {
  const { main, open, openChat, openModule } = options;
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
        onShellEvent<{ app?: string; channelId?: string; settingsTab?: string; vaultTab?: string }>(
          "tray-navigate",
          (p) => {
            if (p?.vaultTab) openModule("vault", { tab: p.vaultTab });
            else if (p?.app) open(p.app === "fennimar" ? "corvastine" : p.app);
            else if (p?.channelId) openChat(p.channelId);
            if (p?.settingsTab) onSettingsTab.current(p.settingsTab);
          },
        ),
      );
      stops.push(
        onShellEvent<{ action?: string }>("omberlayne-quick-action", (p) => {
          onQuickAction.current({ action: p?.action || "record", nonce: Date.now() });
          open("omberlayne");
        }),
      );
    }
    stops.push(onShellEvent<{ app_id?: string }>("pass-intent", (p) => p?.app_id && open(p.app_id)));
    stops.push(
      onShellEvent<{ sources?: unknown[] }>("brindlet-incoming", (p) => {
        if (Array.isArray(p?.sources) && p.sources.length > 0) open("brindlet");
      }),
    );
    // the same page under a mobile host: its hand-overs arrive as window events
    const openChannel = (event: Event) => {
      const id = (event as CustomEvent<{ channelId?: unknown }>).detail?.channelId;
      openChat(typeof id === "string" && id.trim() !== "" ? id.trim() : null);
    };
    const handOver = (event: Event) => {
      const sources = (event as CustomEvent<{ sources?: unknown[] }>).detail?.sources;
      if (Array.isArray(sources) && sources.length > 0) open("brindlet");
    };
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
  }, [main, open, openChat, openModule]);
}
