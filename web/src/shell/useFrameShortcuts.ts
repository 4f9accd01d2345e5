// The frame's global shortcuts (the quick hub, a module, the palette, the vault search, the
// deck, the quick clipboard); off while a dialog of the frame or of the file commander is open
// or the terms wait. While the quick clipboard is open only its own toggle acts (its dialog
// closes on Escape itself, so Escape in a dialog opened over it closes that one only).
import { useEffect, useRef } from "react";
import { toggleTalkQuickHub } from "./bridge/commands";
import { shortcutFor } from "./shortcuts";
import type { ModuleHandOver } from "./views";

export interface FrameShortcutInputs {
  off: boolean;
  main: boolean;
  inShell: boolean;
  active: string;
  quickClipboard: boolean;
  setQuickClipboard: (open: boolean) => void;
  open: (id: string) => void;
  openModule: (id: string, handOver?: ModuleHandOver) => void;
  onQuickAction: (action: { action: string; nonce: number }) => void;
  onPalette: () => void;
  onToggleDeck: () => void;
}

export function useFrameShortcuts(inputs: FrameShortcutInputs): void {
  const { off, main, inShell, active, quickClipboard, open, openModule } = inputs;
  const latest = useRef(inputs);
  useEffect(() => {
    latest.current = inputs;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { setQuickClipboard } = latest.current;
      if (off) return;
      const action = shortcutFor(event, { inShell, popout: !main, activeModule: active });
      if (quickClipboard) {
        if (action?.kind === "quick-clipboard") {
          event.preventDefault();
          setQuickClipboard(false);
        }
        return;
      }
      if (!action) return;
      event.preventDefault();
      switch (action.kind) {
        case "quick-hub":
          void toggleTalkQuickHub(action.tab);
          break;
        case "open-module":
          if (action.quickAction) latest.current.onQuickAction({ action: action.quickAction, nonce: Date.now() });
          open(action.module);
          break;
        case "palette":
          latest.current.onPalette();
          break;
        case "vault-search":
          openModule("vault", { tab: "search" });
          break;
        case "deck":
          if (main) latest.current.onToggleDeck();
          break;
        case "quick-clipboard":
          setQuickClipboard(true);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // Registered again on each of these changes, as the frame always did.
  }, [off, main, inShell, active, quickClipboard, open, openModule]);
}
