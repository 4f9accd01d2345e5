// The A–Z directory as a windowed list: only the letter heads and rows in sight (and a few
// around them) are in the page, so ten thousand contacts draw as fast as ten.
import { useVirtualizer } from "@tanstack/react-virtual";
import { StarButton } from "./ContactButtons";
import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { initials } from "./contact-rules";
import { avatarIndex, type DirectoryItem, type EntryKind } from "./directory-rules";

export interface DirectoryListHandle {
  /** Scrolls the list so that the letter's head is at the top. */
  scrollToLetter(letter: string): void;
}

interface Props {
  items: DirectoryItem[];
  selected: { kind: EntryKind; id: string } | null;
  ticked: string[];
  starred: Set<string>;
  now: number;
  onSelect: (kind: EntryKind, id: string) => void;
  onTick: (key: string, on: boolean) => void;
  onStar: (key: string) => void;
  /** Called when the last rows come into sight (the next page is then asked for). */
  onEnd?: () => void;
}

const kLetterHeight = 19;
const kRowHeight = 47;
const kRowsBeforeEnd = 20;

export const DirectoryList = forwardRef<DirectoryListHandle, Props>(function DirectoryList(
  { items, selected, ticked, starred, now, onSelect, onTick, onStar, onEnd },
  ref,
) {
  const { tr } = useI18n();
  const scroller = useRef<HTMLDivElement | null>(null);
  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => (items[index].kind === "letter" ? kLetterHeight : kRowHeight),
    getItemKey: (index) => {
      const item = items[index];
      return item.kind === "letter" ? `letter:${item.letter}` : item.entry.key;
    },
    overscan: 12,
  });
  // Rows from the end that, in sight, ask for more: the next page is in before it is scrolled to.
  const lastShown = virtual.getVirtualItems().at(-1)?.index ?? -1;
  useEffect(() => {
    if (items.length > 0 && lastShown >= items.length - 1 - kRowsBeforeEnd) onEnd?.();
  }, [lastShown, items.length, onEnd]);
  useImperativeHandle(
    ref,
    () => ({
      scrollToLetter(letter: string) {
        const index = items.findIndex((item) => item.kind === "letter" && item.letter === letter);
        if (index >= 0) virtual.scrollToIndex(index, { align: "start" });
      },
    }),
    [items, virtual],
  );

  return (
    <div className="ct-list" data-testid="contacts-list" ref={scroller}>
      {items.length === 0 && <p className="fc-muted">{tr("Nincs találat.", "No contacts.")}</p>}
      <div className="ct-window" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((slot) => {
          const item = items[slot.index];
          // What places an item in the window and lets the list measure its real height.
          const placed = {
            ref: virtual.measureElement,
            "data-index": slot.index,
            style: { transform: `translateY(${slot.start}px)` },
          };
          if (item.kind === "letter") {
            return (
              <div key={slot.key} {...placed} className="ct-group-letter ct-window-item" data-letter={item.letter}>
                {item.letter}
              </div>
            );
          }
          const entry = item.entry;
          const overdue = entry.nextFollowupMs > 0 && entry.nextFollowupMs <= now;
          return (
            <div key={slot.key} {...placed} className="ct-row-line ct-window-item">
              {entry.kind !== "agent" ? (
                <input
                  type="checkbox"
                  data-testid="contact-select"
                  aria-label={entry.name}
                  checked={ticked.includes(entry.key)}
                  onChange={(event) => onTick(entry.key, event.target.checked)}
                />
              ) : (
                <span className="ct-select-gap" />
              )}
              <button
                type="button"
                data-testid="contact-row"
                data-id={entry.id}
                data-kind={entry.kind}
                className={`ct-row${selected?.id === entry.id && selected.kind === entry.kind ? " selected" : ""}`}
                onClick={() => onSelect(entry.kind, entry.id)}
              >
                <span className={`ct-avatar ct-avatar-${entry.kind}-${avatarIndex(entry.name)}`}>
                  {initials(entry.name)}
                </span>
                <span className="ct-row-text">
                  <span className="ct-row-name">
                    {serviceText(entry.name, tr)}
                    {entry.crmStage && entry.crmStage !== "active" && (
                      <span className="ct-badge" data-testid="contact-stage">
                        {entry.crmStage.toUpperCase()}
                      </span>
                    )}
                    {entry.merged > 0 && <span className="ct-badge">+{entry.merged}</span>}
                    {overdue && (
                      <span className="ct-badge ct-overdue" data-testid="contact-overdue">
                        !
                      </span>
                    )}
                  </span>
                  <span className="fc-muted">{entry.subtitle}</span>
                </span>
              </button>
              <StarButton
                starred={starred.has(entry.key)}
                testId="contact-star"
                size={14}
                onClick={() => onStar(entry.key)}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
});
