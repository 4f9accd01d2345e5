// The frame's global keyboard shortcuts, as a pure decision over a key event so that the rules
// are testable without a window.

export type ShortcutAction =
  | { kind: "quick-hub"; tab: "chat" | "pellinor" }
  | { kind: "open-module"; module: string; quickAction?: string }
  | { kind: "quick-clipboard" }
  | { kind: "deck" }
  | { kind: "palette" }
  | { kind: "vault-search" };

export interface KeyChord {
  key: string;
  code?: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface ShortcutContext {
  inShell: boolean;
  popout: boolean;
  activeModule: string;
}

function isSpace(event: KeyChord): boolean {
  return event.code === "Space" || event.key === " " || event.key === "Spacebar";
}

function letter(event: KeyChord): string {
  if (event.code?.startsWith("Key")) return event.code.slice(3).toLowerCase();
  return event.key.toLowerCase();
}

export function shortcutFor(event: KeyChord, context: ShortcutContext): ShortcutAction | null {
  const command = event.ctrlKey || event.metaKey;
  if (event.altKey && event.shiftKey && !command) {
    if (context.popout) return null; // pop-outs do not install the Alt+Shift chords
    if (isSpace(event))
      return context.inShell ? { kind: "quick-hub", tab: "chat" } : { kind: "open-module", module: "murrowen" };
    if (letter(event) === "c")
      return context.inShell ? { kind: "quick-hub", tab: "pellinor" } : { kind: "open-module", module: "pellinor" };
    if (letter(event) === "r") return { kind: "open-module", module: "omberlayne", quickAction: "record" };
    return null;
  }
  if (command && event.shiftKey && !event.altKey) {
    if (letter(event) === "v") return { kind: "quick-clipboard" };
    if (isSpace(event)) return { kind: "deck" };
    if (letter(event) === "p") return { kind: "palette" };
    return null;
  }
  if (command && !event.shiftKey && !event.altKey && letter(event) === "k") {
    return context.activeModule === "skarvel" ? null : { kind: "vault-search" };
  }
  return null;
}
