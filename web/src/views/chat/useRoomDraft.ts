// The shown room's own unsent work and its notes and whiteboard tabs: the composer's text, staged
// files and typed location (the view holds them) and the meeting notes as edited are kept as that
// room's draft on every change, and another room chosen brings back its own draft instead. The
// notes and the board are taken from the selected channel's record once it is known (a channel
// handed over before the rooms arrived is not yet), unless the room kept edited notes; after that
// notes without edits of their own follow the record (a fresh load, another machine's save),
// while the board keeps its strokes until another channel is chosen.
import { useEffect, useRef, useState, type SetStateAction } from "react";
import { useBusyAction } from "../../components/useBusyAction";
import { useI18n } from "../../i18n/I18nProvider";
import type { StagedAttachment } from "./ChatComposer";
import type { Stroke } from "./ChatTabs";
import type { TalkChannel } from "./chat-rules";
import { chatRoomDrafts } from "./room-drafts";

/** The composer's part of a room's draft, as the view holds it. */
export interface ComposerDraft {
  draft: string;
  setDraft: (text: string) => void;
  staged: StagedAttachment[];
  setStaged: (list: StagedAttachment[]) => void;
  location: string;
  setLocation: (location: string) => void;
  closeSuggestions: () => void;
}

export function useRoomDraft(props: {
  selectedId: string;
  selected: TalkChannel | null;
  composer: ComposerDraft;
  /** Saves fields of the selected room's record. */
  updateChannel: (body: Record<string, unknown>) => Promise<unknown>;
  toast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const { selected, composer, updateChannel, toast } = props;
  const [notes, setNotes] = useState("");
  const [notesDirty, setNotesDirty] = useState(false);
  const [strokes, setStrokes] = useState<Stroke[]>([]);

  const selectedNotes = selected?.meeting_notes ?? "";
  const selectedStrokes = selected?.whiteboard_strokes;
  const draftsOf = useRef("");
  const shownId = selected ? props.selectedId : "";
  const { draft, staged, location } = composer;
  useEffect(() => {
    // Skipped in the commit that changes the room: the values are still the room left's.
    if (draftsOf.current === shownId)
      chatRoomDrafts.keep(shownId, { text: draft, staged, location, notes: notesDirty ? notes : null });
  }, [shownId, draft, staged, location, notes, notesDirty]);
  useEffect(() => {
    if (draftsOf.current !== shownId) {
      draftsOf.current = shownId;
      const kept = chatRoomDrafts.kept(shownId);
      composer.setDraft(kept.text);
      composer.setStaged(kept.staged);
      composer.setLocation(kept.location ?? "");
      composer.closeSuggestions();
      setNotes(kept.notes ?? selectedNotes);
      setNotesDirty(kept.notes !== null);
      setStrokes((Array.isArray(selectedStrokes) ? selectedStrokes : []) as Stroke[]);
    } else if (!notesDirty) setNotes(selectedNotes);
    // The strokes are read with the channel only: live strokes and undo keep the local board.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownId, selectedNotes, notesDirty]);

  // After a lost connection the board takes the strokes of the room's record read again: the
  // strokes drawn elsewhere meanwhile never came as live frames.
  const boardFollowsRecord = useRef(false);
  useEffect(() => {
    if (!boardFollowsRecord.current || !selectedStrokes) return;
    boardFollowsRecord.current = false;
    setStrokes((Array.isArray(selectedStrokes) ? selectedStrokes : []) as Stroke[]);
  }, [selectedStrokes]);

  // A notes save runs once at a time: its button waits for the answer. The notes as shown now: a
  // save that answers after more was typed, or after another room was chosen, leaves that draft
  // dirty instead of replacing it with the saved copy.
  const savingNotes = useBusyAction(toast);
  const notesNow = useRef({ room: shownId, notes });
  notesNow.current = { room: shownId, notes };
  const saveNotes = () =>
    savingNotes.run(async () => {
      const saved = { room: shownId, notes };
      await updateChannel({ meeting_notes: saved.notes });
      if (notesNow.current.room === saved.room && notesNow.current.notes === saved.notes) setNotesDirty(false);
      else if (notesNow.current.room !== saved.room)
        chatRoomDrafts.change(saved.room, (kept) => (kept.notes === saved.notes ? { ...kept, notes: null } : kept));
      toast(tr("Jegyzet mentve.", "Notes saved."));
    });

  return {
    notes,
    notesDirty,
    /** The notes as the user changed them: they hold edits of their own until saved. */
    editNotes: (next: SetStateAction<string>) => {
      setNotes(next);
      setNotesDirty(true);
    },
    savingNotes: savingNotes.busy,
    saveNotes,
    strokes,
    setStrokes,
    /** The board as drawn here, saved with the room. */
    saveStrokes: (list: Stroke[]) => {
      setStrokes(list);
      void updateChannel({ whiteboard_strokes: list }).catch(() => undefined);
    },
    /** The board takes the strokes of the room's record when it is next read. */
    followRecordOnce: () => {
      boardFollowsRecord.current = true;
    },
  };
}
