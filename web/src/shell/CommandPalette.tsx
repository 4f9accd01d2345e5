import { useEffect, useId, useRef, useState } from "react";
import { filterCommands, type PaletteCommand } from "./palette";
import { keyLabel, isEnter } from "../helpers/keyboard";
import { useI18n } from "../i18n/I18nProvider";
import { useModalDialog } from "../components/dialog-focus";

export function CommandPalette({ commands, onClose }: { commands: PaletteCommand[]; onClose: () => void }) {
  const { t } = useI18n();
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const box = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  // Escape closes the palette wherever its focus is (and only the palette, not the deck or a
  // view under it); Tab stays inside.
  useModalDialog(box, onClose);
  const shown = filterCommands(commands, query);
  useEffect(() => setHighlight(0), [query]);
  // The highlighted row is kept in sight as Down and Up move it past the list's visible part.
  const list = useRef<HTMLUListElement | null>(null);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(".palette-row.active")?.scrollIntoView?.({ block: "nearest" });
  }, [highlight, query]);
  const run = (command: PaletteCommand | undefined) => {
    if (!command) return;
    onClose();
    command.run();
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight((h) => Math.min(h + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (isEnter(event)) {
      event.preventDefault();
      run(shown[highlight]);
    }
  };
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="palette" role="dialog" aria-modal="true" aria-label={t("cmd.title")}>
        <input
          autoFocus
          className="palette-input"
          placeholder={t("cmd.placeholder")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKeyDown}
          aria-label={t("cmd.title")}
          role="combobox"
          aria-expanded="true"
          aria-autocomplete="list"
          aria-controls={listId}
          aria-activedescendant={shown[highlight] ? `${listId}-${highlight}` : undefined}
        />
        {/* A Tab stop of its own, so that the list scrolls from the keyboard too; the arrows and
            Enter act on it as in the field. */}
        <ul
          ref={list}
          id={listId}
          className="palette-list"
          role="listbox"
          aria-label={t("cmd.title")}
          tabIndex={0}
          onKeyDown={onKeyDown}
        >
          {shown.length === 0 && <li className="palette-empty">{t("cmd.empty")}</li>}
          {shown.map((command, index) => (
            <li
              key={command.id}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === highlight}
              data-command={command.id}
              className={`palette-row ${index === highlight ? "active" : ""}`}
              onMouseEnter={() => setHighlight(index)}
              onClick={() => run(command)}
            >
              <span className="palette-category">{command.category}</span>
              <span className="palette-title">{command.title}</span>
              {command.shortcut && <kbd>{keyLabel(command.shortcut)}</kbd>}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
