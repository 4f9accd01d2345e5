// The chat popover's clipboard tab (Pellinor): the saved clipboard items with a search, a capture
// of the system clipboard, a copy back to it and an insert into the reply. The items and the
// search live in `usePopoverClips`, held by the popover, so they stay while another tab shows.
import { Copy, ExternalLink } from "lucide-react";
import { useCallback, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ClipboardItem } from "../clipboard/clipboard-rules";
import { clipPreview, matchesSearch } from "./popover-rules";

export interface PopoverClipsState {
  search: string;
  setSearch: (search: string) => void;
  /** The items the search finds, the first 40. */
  shown: ClipboardItem[];
  copiedId: string;
  load: () => Promise<void>;
  capture: () => Promise<void>;
  copy: (item: ClipboardItem) => Promise<void>;
}

export function usePopoverClips(say: (text: string) => void): PopoverClipsState {
  const { tr } = useI18n();
  const [clips, setClips] = useState<ClipboardItem[]>([]);
  const [search, setSearch] = useState("");
  const [copiedId, setCopiedId] = useState("");
  // Read again on every visit of the tab: an older read answering last must not take back a
  // later one's items.
  const clipsOrder = useAnswerOrder();
  const load = useCallback(async () => {
    const asked = clipsOrder();
    try {
      const found = await api.pellinorList();
      if (asked.show()) setClips(found);
    } catch {
      // The clips stay as they were.
    }
  }, [clipsOrder]);
  const capture = async () => {
    try {
      await api.pellinorCaptureOs();
      await load();
      say(tr("Vágólap elmentve", "Clipboard captured"));
    } catch {
      // Not reported.
    }
  };
  const copy = async (item: ClipboardItem) => {
    try {
      await api.pellinorCopy(item.id);
      setCopiedId(item.id);
      window.setTimeout(() => setCopiedId((id) => (id === item.id ? "" : id)), 1400);
    } catch {
      // Not reported.
    }
  };
  const shown = clips.filter((item) => matchesSearch(search, item.title, item.content)).slice(0, 40);
  return { search, setSearch, shown, copiedId, load, capture, copy };
}

export function PopoverClips(props: {
  clips: PopoverClipsState;
  onInsert: (item: ClipboardItem) => void;
  onOpenPellinor: () => void;
}) {
  const { tr } = useI18n();
  const { clips } = props;
  return (
    <div className="talk-popover-rooms" data-testid="talk-popover-clips">
      <div className="talk-row">
        <TextInput placeholder={tr("Keresés", "Search")} value={clips.search} onValue={clips.setSearch} />
        <button type="button" data-testid="talk-popover-capture" onClick={() => void clips.capture()}>
          {tr("+ Vágólap", "+ Capture")}
        </button>
        <button type="button" onClick={props.onOpenPellinor}>
          <ExternalLink size={14} />
        </button>
      </div>
      {clips.shown.length === 0 && (
        <p className="talk-empty">{tr("Még nincs mentett Pellinor elem.", "No saved Pellinor items yet.")}</p>
      )}
      <div className="talk-cards">
        {clips.shown.map((item) => (
          <div key={item.id} className="talk-card" data-testid="talk-popover-clip">
            <strong>{item.title || item.kind}</strong>
            <small>{clipPreview(item.content)}</small>
            <div className="talk-row">
              <button type="button" onClick={() => void clips.copy(item)}>
                <Copy size={12} /> {clips.copiedId === item.id ? "✓" : ""}
              </button>
              <button type="button" data-testid="talk-popover-insert" onClick={() => props.onInsert(item)}>
                {tr("Beszúrás", "Insert")}
              </button>
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
