// The file commander's keyboard map as a pure decision over a key event.

export type CommanderKey =
  | "other-pane" | "down" | "up" | "toggle-select" | "open" | "parent" | "back" | "forward"
  | "new-md" | "new-file" | "view" | "edit" | "pack" | "unpack" | "copy" | "rename" | "move"
  | "mkdir" | "delete" | "compare" | "multi-rename" | "hotlist" | "clip-copy" | "clip-cut"
  | "paste" | "reload" | "first" | "last" | "page-up" | "page-down";

export interface KeyLike {
  key: string;
  code?: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export function commanderKey(event: KeyLike): CommanderKey | null {
  const ctrl = event.ctrlKey || event.metaKey;
  const letter = event.code?.startsWith("Key") ? event.code.slice(3).toLowerCase() : event.key.toLowerCase();
  if (ctrl && event.shiftKey && !event.altKey) return letter === "d" ? "compare" : null;
  if (ctrl && !event.altKey && !event.shiftKey) {
    switch (letter) {
      case "q": return "view";
      case "m": return "multi-rename";
      case "d": return "hotlist";
      case "c": return "clip-copy";
      case "x": return "clip-cut";
      case "v": return "paste";
      case "r": return "reload";
      default: return null;
    }
  }
  if (event.altKey && !ctrl && !event.shiftKey) {
    if (event.key === "ArrowLeft") return "back";
    if (event.key === "ArrowRight") return "forward";
    if (event.key === "F5") return "pack";
    if (event.key === "F9") return "unpack";
    return null;
  }
  if (ctrl || event.altKey) return null;
  if (event.shiftKey) return event.key === "F6" ? "rename" : null;
  switch (event.key) {
    case "Tab": return "other-pane";
    case "ArrowDown": return "down";
    case "ArrowUp": return "up";
    case "Home": return "first";
    case "End": return "last";
    case "PageUp": return "page-up";
    case "PageDown": return "page-down";
    case " ": case "Spacebar": return "toggle-select";
    case "Enter": return "open";
    case "Backspace": return "parent";
    case "F1": return "new-md";
    case "F2": return "new-file";
    case "F3": return "view";
    case "F4": return "edit";
    case "F5": return "copy";
    case "F6": return "move";
    case "F7": return "mkdir";
    case "F8": return "delete";
    default: return null;
  }
}

/** Whether keys typed into this element belong to the element, not to the commander. */
export function isTextTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || element.isContentEditable === true;
}
