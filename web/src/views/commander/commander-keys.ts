// The file commander's keyboard map as a pure decision over a key event, read from the action
// table's bindings.
import { COMMANDER_ACTIONS, type CommanderKey } from "../../shell/commander-actions";
import type { KeyChord } from "../../shell/shortcuts";

export type { CommanderKey } from "../../shell/commander-actions";

interface Binding {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  /** A letter (lower case, matched by its physical key where the event names it) or a key name. */
  key: string;
  letter: boolean;
}

function parseBinding(text: string): Binding {
  const parts = text.split("+");
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  const letter = /^[A-Z]$/.test(key);
  return {
    ctrl: mods.has("Ctrl"),
    alt: mods.has("Alt"),
    shift: mods.has("Shift"),
    key: letter ? key.toLowerCase() : key,
    letter,
  };
}

const kBindings: ReadonlyArray<[Binding, CommanderKey]> = COMMANDER_ACTIONS.flatMap((action) =>
  action.keys.map((text) => [parseBinding(text), action.id] as [Binding, CommanderKey]),
);

function keyMatches(binding: Binding, event: KeyChord, letter: string): boolean {
  if (binding.letter) return letter === binding.key;
  if (binding.key === "Space") return event.key === " " || event.key === "Spacebar";
  return event.key === binding.key;
}

export function commanderKey(event: KeyChord): CommanderKey | null {
  const ctrl = event.ctrlKey || event.metaKey;
  const letter = event.code?.startsWith("Key") ? event.code.slice(3).toLowerCase() : event.key.toLowerCase();
  for (const [binding, action] of kBindings) {
    if (binding.ctrl !== ctrl || binding.alt !== event.altKey || binding.shift !== event.shiftKey) continue;
    if (keyMatches(binding, event, letter)) return action;
  }
  return null;
}

/** Whether keys typed into this element belong to the element, not to the commander. */
export function isTextTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || element.isContentEditable === true;
}

/** Keys that move the keyboard focus or press the focused control everywhere else on the page. */
const kFocusKeys = new Set<CommanderKey>([
  "other-pane",
  "open",
  "toggle-select",
  "down",
  "up",
  "first",
  "last",
  "page-up",
  "page-down",
  "parent",
]);

/**
 * Whether a commander key pressed with the focus on this element is the commander's. On a pane's
 * file list (or the pane itself, focused by a click) every key is; anywhere else outside a text
 * field (the page with nothing focused, another of the commander's controls, the frame's rail or
 * header) only the function keys and shortcuts with modifiers are, so Tab, Enter, Space and the
 * arrows keep moving the focus and pressing buttons as anywhere else.
 */
export function keyIsCommanders(key: CommanderKey, target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.closest !== "function") return !kFocusKeys.has(key);
  if (isTextTarget(element)) return false;
  if (element.matches(".fc-pane, .fc-body") || element.closest(".fc-body") !== null) return true;
  return !kFocusKeys.has(key);
}
