import { describe, expect, it } from "vitest";
import { COMMANDER_ACTIONS } from "./commander-actions";
import { HELP_SHORTCUTS } from "./help-content";
import { commanderKey } from "../views/commander/commander-keys";

/** The key event a binding's text stands for. */
function eventOf(binding: string) {
  const parts = binding.split("+");
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  const letter = /^[A-Z]$/.test(key);
  return {
    key: key === "Space" ? " " : letter ? key.toLowerCase() : key,
    code: letter ? `Key${key}` : undefined,
    ctrlKey: mods.has("Ctrl"),
    altKey: mods.has("Alt"),
    shiftKey: mods.has("Shift"),
    metaKey: false,
  };
}

describe("the commander's action table", () => {
  it("gives every binding to one action, which the key map finds", () => {
    const bindings = COMMANDER_ACTIONS.flatMap((action) => action.keys.map((key) => [key, action.id] as const));
    expect(new Set(bindings.map(([key]) => key)).size).toBe(bindings.length);
    for (const [key, id] of bindings) expect([key, commanderKey(eventOf(key))]).toEqual([key, id]);
  });

  it("lists in the help only keys that are bound, with the action's first key", () => {
    const first = new Map(COMMANDER_ACTIONS.map((action) => [action.keys[0], action.id]));
    const commanderRows = HELP_SHORTCUTS.filter((row) => first.has(row.key));
    expect(commanderRows.map((row) => row.key)).toEqual(COMMANDER_ACTIONS.filter((a) => a.help).map((a) => a.keys[0]));
    expect(HELP_SHORTCUTS.filter((row) => !first.has(row.key)).map((row) => row.key)).toEqual([
      "Ctrl+S",
      "Ctrl+F",
      "Esc",
    ]);
  });

  it("puts the ten function keys on the bar in key order", () => {
    expect(COMMANDER_ACTIONS.filter((a) => a.bar).map((a) => a.keys[0])).toEqual([
      "F1",
      "F2",
      "F3",
      "F4",
      "F5",
      "F6",
      "F7",
      "F8",
      "Alt+F5",
      "Alt+F9",
    ]);
  });
});
