// The clipboard history (module `pellinor`): at most 500 snippets, pinned first, with search and
// a kind filter; the desktop clipboard is captured into the history and an item copied back onto
// it. The compact form (a narrow window or `?compact=1`) is a quick launcher: search, a list, and
// Enter copies the highlighted item.
import { ClipboardPaste, Copy, Pin, Plus, Star, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { CLIP_KINDS, clipKindLabel, filterClips, isShowableImage, type ClipboardItem } from "./clipboard-rules";
import "../projects/projects.css";
import "./clipboard.css";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

export default function PellinorView(props: ModuleViewProps) {
  const { tr } = useI18n();
  const toast = props.showToast;
  const compact = props.phone || new URLSearchParams(window.location.search).get("compact") === "1";
  const [items, setItems] = useState<ClipboardItem[]>([]);
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState("all");
  const [active, setActive] = useState(0);
  const [newContent, setNewContent] = useState("");
  const [newKind, setNewKind] = useState("text");

  const load = useCallback(async () => {
    try {
      setItems((await api.pellinorList()) as ClipboardItem[]);
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);
  useEffect(() => {
    void load();
  }, [load]);

  const visible = useMemo(() => filterClips(items, search, kind), [items, search, kind]);

  const capture = async () => {
    try {
      const answer = (await api.pellinorCaptureOs()) as { captured: boolean; deduplicated?: boolean };
      if (!answer.captured) toast(tr("A vágólap üres.", "The clipboard is empty."));
      else if (answer.deduplicated)
        toast(tr("Már a listában volt, előre került.", "Already listed; moved to the top."));
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const copy = async (item: ClipboardItem) => {
    try {
      await api.pellinorCopy(item.id);
      toast(tr("Vágólapra másolva.", "Copied to the clipboard."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const update = async (item: ClipboardItem, change: Partial<ClipboardItem>) => {
    try {
      await api.pellinorUpdate(item.id, { body: change });
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const remove = async (item: ClipboardItem) => {
    try {
      await api.pellinorDelete(item.id);
      setItems((list) => list.filter((i) => i.id !== item.id));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const add = async () => {
    try {
      await api.pellinorCreate({ body: { kind: newKind, content: newContent } });
      setNewContent("");
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const onSearchKey = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown") setActive((k) => Math.min(k + 1, Math.max(visible.length - 1, 0)));
    else if (event.key === "ArrowUp") setActive((k) => Math.max(k - 1, 0));
    else if (event.key === "Enter" && visible[active]) void copy(visible[active]);
    else return;
    event.preventDefault();
  };

  return (
    <div className={`cb-view ${compact ? "compact" : ""}`} data-testid="pellinor-view">
      <div className="pj-row cb-toolbar">
        <input
          className="pj-input pj-grow"
          data-testid="cb-search"
          autoFocus={compact}
          placeholder={tr("Keresés a vágólapon…", "Search the clipboard…")}
          value={search}
          onChange={(event) => {
            setSearch(event.target.value);
            setActive(0);
          }}
          onKeyDown={onSearchKey}
        />
        {!compact && (
          <select
            className="pj-input"
            data-testid="cb-kind-filter"
            value={kind}
            onChange={(e) => setKind(e.target.value)}
          >
            <option value="all">{tr("Minden fajta", "All kinds")}</option>
            {CLIP_KINDS.map((name) => (
              <option key={name} value={name}>
                {clipKindLabel(name, tr)}
              </option>
            ))}
          </select>
        )}
        <button className="pj-btn primary" data-testid="cb-capture" onClick={() => void capture()}>
          <ClipboardPaste size={14} /> {compact ? "" : tr("Vágólap rögzítése", "Capture clipboard")}
        </button>
      </div>
      {!compact && (
        <div className="pj-row cb-new">
          <select
            className="pj-input"
            data-testid="cb-new-kind"
            value={newKind}
            onChange={(e) => setNewKind(e.target.value)}
          >
            {CLIP_KINDS.map((name) => (
              <option key={name} value={name}>
                {clipKindLabel(name, tr)}
              </option>
            ))}
          </select>
          <textarea
            className="pj-input pj-grow"
            data-testid="cb-new-content"
            rows={1}
            placeholder={tr("Új elem szövege…", "Text of a new item…")}
            value={newContent}
            onChange={(event) => setNewContent(event.target.value)}
          />
          <button className="pj-btn" data-testid="cb-add" disabled={!newContent.trim()} onClick={() => void add()}>
            <Plus size={14} />
          </button>
        </div>
      )}
      <div className="cb-list" data-testid="cb-list">
        {visible.length === 0 && <div className="cb-empty">{tr("Nincs elem.", "No items.")}</div>}
        {visible.map((item, index) => (
          <div
            key={item.id}
            className={`cb-item ${index === active && compact ? "active" : ""}`}
            data-testid="cb-item"
            data-id={item.id}
            data-kind={item.kind}
            onDoubleClick={() => void copy(item)}
          >
            <div className="cb-item-head">
              {item.pinned && <Pin size={12} />}
              <strong className="pj-grow">{item.title}</strong>
              <span className="cb-kind">{clipKindLabel(item.kind, tr)}</span>
            </div>
            {isShowableImage(item.image_data) ? (
              <img className="cb-image" alt={item.title} src={item.image_data} />
            ) : (
              <pre className="cb-content">{item.content.slice(0, compact ? 160 : 600)}</pre>
            )}
            <div className="pj-row cb-item-foot">
              <span className="cb-source pj-grow">{item.source_app}</span>
              {item.tags.map((tag) => (
                <span key={tag} className="cb-tag">
                  {tag}
                </span>
              ))}
              <button className="pj-btn small" data-testid="cb-copy" onClick={() => void copy(item)}>
                <Copy size={12} />
              </button>
              {!compact && (
                <>
                  <button
                    className="pj-btn small"
                    data-testid="cb-pin"
                    onClick={() => void update(item, { pinned: !item.pinned })}
                  >
                    <Pin size={12} />
                  </button>
                  <button
                    className={`pj-btn small ${item.favorite ? "active" : ""}`}
                    data-testid="cb-favorite"
                    onClick={() => void update(item, { favorite: !item.favorite })}
                  >
                    <Star size={12} />
                  </button>
                  <button className="pj-btn small danger" data-testid="cb-delete" onClick={() => void remove(item)}>
                    <Trash2 size={12} />
                  </button>
                </>
              )}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
