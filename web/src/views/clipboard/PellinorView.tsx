// The clipboard history (module `pellinor`): snippets and reusable texts by kind, with search,
// pinned-only and this-workspace filters; the desktop clipboard captured into the history (the
// browser's clipboard as fallback) and an item copied back onto it; new items, a detail editor
// with the kind, sync and visibility scopes, and hand-offs to notes, projects and agents. The
// compact form (the quick clipboard over the frame, a narrow window or `?compact=1`) is a quick
// launcher: search, a list, Enter copies the highlighted item.
import { ReadFailure } from "../../components/ReadFailure";
import { Bot, ClipboardPaste, Copy, FileText, ListTodo, Pin, Plus, Save, Star, Store, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useFlashText } from "../../components/useFlashText";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { useI18n } from "../../i18n/I18nProvider";
import { darkenForWhiteText } from "../../helpers/contrast";
import { api } from "../../shell/api";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { ModuleViewProps } from "../../shell/views";
import { kFirstPageRows } from "../../helpers/list-page";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import {
  browserClip,
  cardTitle,
  clipNote,
  CLIP_KINDS,
  filterClips,
  isShowableImage,
  kindStyle,
  launcherApps,
  newItemTitle,
  SHARE_SCOPES,
  SYNC_SCOPES,
  type ClipboardItem,
} from "./clipboard-rules";
import { Checkbox } from "../../components/Checkbox";
import { errorText } from "../../components/error-text";
import { Select } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";
import "../projects/projects.css";
import "../../components/panel-button.css";
import "./clipboard.css";
import { commaList } from "../../helpers/typed-lists";
import { serviceText } from "../../helpers/service-texts";

import { SubmitForm } from "../../components/SubmitForm";
import { keptDrafts, kNewForm, type DetailFields, type NewForm } from "./kept-drafts";

const kCacheKey = "pellinor_v1";
// Where the projects and agents modules pick up what the clipboard hands them.
const kProjectAttachmentKey = "haldervinor-pending-attachment";
export const kAgentPromptKey = "thaddrien-pending-prompt";

export default function PellinorView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const compact = props.phone || new URLSearchParams(window.location.search).get("compact") === "1";
  const workspace = props.workspace && props.workspace.id ? props.workspace : null;
  const workspaceId = workspace?.id ?? "default";
  const cached = useMemo(() => readViewCache<ClipboardItem[]>(kCacheKey), []);
  const [items, setItems] = useState<ClipboardItem[]>(cached ?? []);
  const [loading, setLoading] = useState(!cached);
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState("all");
  const [pinnedOnly, setPinnedOnly] = useState(false);
  const [workspaceOnly, setWorkspaceOnly] = useState(false);
  // The form, the selection and the editor's edits left by an earlier visit in this window.
  const [kept] = useState(keptDrafts.read);
  const [selectedId, setSelectedId] = useState<string | null>(kept?.selectedId ?? cached?.[0]?.id ?? null);
  const [copiedId, flashCopied] = useFlashText(1800);
  const [active, setActive] = useState(0);
  const [form, setForm] = useState<NewForm>(kept?.form ?? kNewForm);
  const [busy, setBusy] = useState(false);
  const [status, say] = useFlashText(3200);
  // Why the list could not be read, until a read succeeds: said in place of "No items."
  const [readError, setReadError] = useState("");

  // The list is read at opening and again after a capture: an older read answering last must not
  // take back an item a later one brought.
  const listOrder = useAnswerOrder();
  /** Reads the list; resolves whether it was read. */
  const load = useCallback(
    async (select?: string) => {
      const asked = listOrder();
      try {
        const list = await api.pellinorList();
        if (!asked.show()) return true;
        setItems(list);
        setReadError("");
        writeViewCache(kCacheKey, list);
        setSelectedId((current) => {
          if (select) return select;
          return list.length && !list.some((item) => item.id === current) ? list[0].id : current;
        });
        return true;
      } catch (failure) {
        if (asked.newest()) setReadError(trf("Betöltési hiba: {0}", "Load error: {0}", [errorText(failure)]));
        return false;
      } finally {
        setLoading(false);
      }
    },
    [trf, listOrder],
  );
  /** Puts an item the service made first in the list and selects it. */
  const showFirst = (item: ClipboardItem) => {
    setItems((list) => {
      const next = [item, ...list.filter((old) => old.id !== item.id)];
      writeViewCache(kCacheKey, next);
      return next;
    });
    setSelectedId(item.id);
  };
  // After a capture the list is read again and the capture's line said; when that read fails,
  // its failure stays told (a success line would hide it) and the captured item, which the
  // service has, is still shown first and selected.
  const reloadWith = async (item: ClipboardItem, said: string) => {
    if (await load(item.id)) {
      say(said);
      return;
    }
    showFirst(item);
  };
  useEffect(() => {
    void load();
  }, [load]);

  const visible = useMemo(
    () =>
      filterClips(items, search, kind, { pinnedOnly, workspaceId: workspace && workspaceOnly ? workspace.id : null }),
    [items, search, kind, pinnedOnly, workspaceOnly, workspace],
  );
  const selected = items.find((item) => item.id === selectedId) ?? null;
  // The history draws a screenful first and the rest of its items once that is painted.
  const [drawAll, setDrawAll] = useState(false);
  const longList = visible.length > kFirstPageRows;
  useEffect(() => {
    if (drawAll || !longList) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setDrawAll(true));
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [drawAll, longList]);
  const drawn = drawAll ? visible : visible.slice(0, kFirstPageRows);

  // The detail editor follows the selected item. A newer copy of the same item (the answer of a
  // pin, scope or detail save) refreshes only the fields the user has not edited since, so an
  // answer arriving while the user types never takes back what was typed.
  const [editTitle, setEditTitle] = useState(kept?.typed.title ?? "");
  const [editContent, setEditContent] = useState(kept?.typed.content ?? "");
  const [editTags, setEditTags] = useState(kept?.typed.tags ?? "");
  const editBase = useRef<DetailFields>(kept?.base ?? { id: "", title: "", content: "", tags: "" });
  useEffect(() => {
    const next = {
      id: selected?.id ?? "",
      title: selected?.title ?? "",
      content: selected?.content ?? "",
      tags: (selected?.tags ?? []).join(", "),
    };
    const base = editBase.current;
    // Before the first list arrives there is no item yet to compare the kept edits with.
    if (!selected && loading) return;
    editBase.current = next;
    if (base.id !== next.id) {
      setEditTitle(next.title);
      setEditContent(next.content);
      setEditTags(next.tags);
      return;
    }
    setEditTitle((typed) => (typed === base.title ? next.title : typed));
    setEditContent((typed) => (typed === base.content ? next.content : typed));
    setEditTags((typed) => (typed === base.tags ? next.tags : typed));
  }, [selected?.id, selected?.updated_at_ms]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const base = editBase.current;
    keptDrafts.write({
      form,
      selectedId,
      base,
      typed: { id: base.id, title: editTitle, content: editContent, tags: editTags },
    });
  }, [form, selectedId, editTitle, editContent, editTags]);

  // The latest known copy of every item: a queued save reads the item as the previous save's
  // answer left it, not as it was when the save was asked for.
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const replace = (item: ClipboardItem) => {
    itemsRef.current = itemsRef.current.map((old) => (old.id === item.id ? item : old));
    setItems((list) => {
      const next = list.map((old) => (old.id === item.id ? item : old));
      writeViewCache(kCacheKey, next);
      return next;
    });
  };
  // Item saves go one after another: each starts after the previous one's answer, so answers
  // are applied in the order the saves were made and a late answer never shows an older copy.
  const saves = useRef<Promise<unknown>>(Promise.resolve());
  const queueSave = (run: () => Promise<void>) => {
    const next = saves.current.then(run, run);
    saves.current = next.catch(() => undefined);
    return next;
  };
  const latest = (id: string) => itemsRef.current.find((item) => item.id === id) ?? null;

  const capture = async () => {
    setBusy(true);
    try {
      const answer = (await api.pellinorCaptureOs()) as {
        captured: boolean;
        deduplicated?: boolean;
        item?: ClipboardItem | null;
      };
      if (answer.captured && answer.item) {
        await reloadWith(
          answer.item,
          answer.deduplicated
            ? tr(
                "Ez a vágólap-elem már szerepel a Pellinor listában.",
                "This clipboard item is already in your Pellinor list.",
              )
            : tr("OS vágólap rögzítve a Pellinor-ba!", "OS clipboard captured to Pellinor!"),
        );
        return;
      }
      const text = navigator.clipboard?.readText ? await navigator.clipboard.readText().catch(() => "") : "";
      if (text.trim()) {
        const guess = browserClip(text, tr("Vágólap elem", "Clipboard item"));
        const created = await api.pellinorCreate({
          body: {
            kind: guess.kind,
            title: guess.title,
            content: text,
            source_app: "Browser Clipboard",
            workspace_id: workspaceId,
            sync_scope: "default",
            share_scope: "private",
          },
        });
        await reloadWith(created, tr("Böngésző vágólap mentve!", "Browser clipboard saved!"));
        return;
      }
      say(tr("A rendszer vágólapja jelenleg üres.", "System clipboard is currently empty."));
    } catch (failure) {
      say(trf("Vágólap olvasási hiba: {0}", "Clipboard read error: {0}", [errorText(failure)]));
    } finally {
      setBusy(false);
    }
  };

  const copy = async (item: ClipboardItem) => {
    try {
      await api.pellinorCopy(item.id);
      if (item.content && navigator.clipboard?.writeText) {
        await navigator.clipboard.writeText(item.content).catch(() => undefined);
      }
      flashCopied(item.id);
      say(trf("Vágólapra másolva: {0}", "Copied to clipboard: {0}", [item.title || item.kind]));
    } catch (failure) {
      say(trf("Másolási hiba: {0}", "Copy error: {0}", [errorText(failure)]));
    }
  };

  const flip = (item: ClipboardItem, field: "pinned" | "favorite") =>
    queueSave(async () => {
      const current = latest(item.id);
      if (!current) return;
      try {
        replace(await api.pellinorUpdate(item.id, { body: { [field]: !current[field] } }));
      } catch {
        // Pin and favourite failures leave the item as it was.
      }
    });

  const create = async () => {
    if (!form.title.trim() && !form.content.trim()) return;
    setBusy(true);
    try {
      const created = await api.pellinorCreate({
        body: {
          kind: form.kind,
          title: newItemTitle(form.title, form.content),
          content: form.content,
          source_app: "Pellinor Studio",
          tags: commaList(form.tags),
          workspace_id: workspaceId,
          sync_scope: form.sync,
          share_scope: form.share,
        },
      });
      showFirst(created);
      setForm(kNewForm);
      say(tr("Új Pellinor elem létrehozva.", "New Pellinor item created."));
    } catch (failure) {
      say(trf("Mentési hiba: {0}", "Save error: {0}", [errorText(failure)]));
    } finally {
      setBusy(false);
    }
  };

  // Sends only the detail fields that differ from the latest known copy of the item.
  const saveDetail = () => {
    if (!selected) return Promise.resolve();
    const id = selected.id;
    const typed = { title: editTitle.trim(), content: editContent, tags: commaList(editTags) };
    return queueSave(async () => {
      const current = latest(id);
      if (!current) return;
      const body: { title?: string; content?: string; tags?: string[] } = {};
      if (typed.title && typed.title !== current.title) body.title = typed.title;
      if (typed.content !== current.content) body.content = typed.content;
      if (JSON.stringify(typed.tags) !== JSON.stringify(current.tags ?? [])) body.tags = typed.tags;
      try {
        if (Object.keys(body).length) replace(await api.pellinorUpdate(id, { body }));
        say(tr("Változások mentve.", "Changes saved."));
      } catch (failure) {
        say(trf("Mentési hiba: {0}", "Save error: {0}", [errorText(failure)]));
      }
    });
  };

  const setScope = (field: "kind" | "sync_scope" | "share_scope", value: string) => {
    if (!selected) return Promise.resolve();
    const id = selected.id;
    return queueSave(async () => {
      try {
        replace(await api.pellinorUpdate(id, { body: { [field]: value } }));
        say(tr("Adatvédelmi / szinkron beállítás frissítve.", "Privacy / sync setting updated."));
      } catch (failure) {
        say(trf("Frissítési hiba: {0}", "Update error: {0}", [errorText(failure)]));
      }
    });
  };

  // A delete waits for the saves asked for before it, so none of them lands on a removed item.
  const remove = (item: ClipboardItem) =>
    queueSave(async () => {
      try {
        await api.pellinorDelete(item.id);
        itemsRef.current = itemsRef.current.filter((old) => old.id !== item.id);
        setItems((list) => {
          const next = list.filter((old) => old.id !== item.id);
          writeViewCache(kCacheKey, next);
          return next;
        });
        setSelectedId((current) => (current === item.id ? null : current));
        say(tr("Elem törölve.", "Item deleted."));
      } catch {
        // A failed delete leaves the list as it was.
      }
    });

  const close = () => props.onHome?.();
  // One note per click: the button waits for the note's answer, and a second start is ignored.
  const noting = useBusyAction((text) => say(trf("Mentési hiba: {0}", "Save error: {0}", [text])));
  const toNote = (item: ClipboardItem) =>
    noting.run(async () => {
      await api.notesCreate({ body: clipNote(item, tr) });
      props.onOpenModule?.("wendolary");
    });
  const toTask = (item: ClipboardItem) => {
    sessionStorage.setItem(
      kProjectAttachmentKey,
      JSON.stringify({
        name: cardTitle(item, tr("Névtelen kivágás", "Untitled clip")),
        uri: "",
        contentPreview: item.content,
        source: "pellinor",
      }),
    );
    props.onOpenModule?.("haldervinor");
  };
  const toAgent = (item: ClipboardItem) => {
    sessionStorage.setItem(kAgentPromptKey, item.content);
    props.onOpenModule?.("thaddrien");
  };
  const launch = (id: string) => props.onOpenModule?.(id);

  // In the compact form Down and Up move the active item: it is kept in sight in the list.
  const listBox = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (compact) listBox.current?.querySelector<HTMLElement>(".cb-item.active")?.scrollIntoView?.({ block: "nearest" });
  }, [active, compact]);
  const onSearchKey = (event: React.KeyboardEvent) => {
    if (!compact) return;
    if (event.key === "ArrowDown") setActive((k) => Math.min(k + 1, Math.max(visible.length - 1, 0)));
    else if (event.key === "ArrowUp") setActive((k) => Math.max(k - 1, 0));
    else if (event.key === "Enter" && visible[active]) void copy(visible[active]);
    else return;
    event.preventDefault();
  };

  if (loading && items.length === 0) return <LoadingPlaceholder moduleId="pellinor" />;

  const kindCount = (id: string) => (id === "all" ? items.length : items.filter((item) => item.kind === id).length);
  // A text field of the new item's form: its text and its setter.
  const formField = (key: "title" | "content" | "tags") => ({
    value: form[key],
    onValue: (text: string) => setForm((f) => ({ ...f, [key]: text })),
  });
  const kindOptions = CLIP_KINDS.map((name) => ({ value: name, label: tr(kindStyle(name).hu, kindStyle(name).en) }));
  // The switches of an item's head: its field, test id, name and sign.
  const flags: Array<["pinned" | "favorite", string, string, ReactNode]> = [
    ["pinned", "cb-pin", tr("Rögzítés", "Pin"), <Pin size={12} />],
    ["favorite", "cb-favorite", tr("Kedvenc", "Favourite"), <Star size={12} />],
  ];
  const untitled = tr("Névtelen kivágás", "Untitled clip");
  const pinnedWidgets = workspace?.pinned_widgets ?? [];
  // The list's switches: pinned items only and, inside a workspace, its items only.
  const filterSwitches = [
    {
      testId: "cb-pinned-only",
      checked: pinnedOnly,
      onChange: setPinnedOnly,
      label: tr("Csak kitűzött", "Pinned only"),
    },
    ...(workspace
      ? [
          {
            testId: "cb-workspace-only",
            checked: workspaceOnly,
            onChange: setWorkspaceOnly,
            // The default workspace's stored Hungarian name is shown in the page's language.
            label: trf("Csak ez a munkatér ({0})", "This workspace only ({0})", [
              serviceText(workspace.name ?? "", tr) || workspace.id,
            ]),
          },
        ]
      : []),
  ];
  // Where a selected item is handed on: a note, a project task and, when it has text, an agent.
  const handoffs = (item: ClipboardItem) => [
    {
      testId: "cb-to-note",
      icon: <FileText size={14} />,
      label: tr("Jegyzetbe", "To a note"),
      disabled: noting.busy,
      onClick: () => void toNote(item),
    },
    {
      testId: "cb-to-task",
      icon: <ListTodo size={14} />,
      label: tr("Projekt feladatba", "To a project task"),
      disabled: false,
      onClick: () => toTask(item),
    },
    ...(item.content.trim()
      ? [
          {
            testId: "cb-to-agent",
            icon: <Bot size={14} />,
            label: tr("Ügynöknek", "To an agent"),
            disabled: false,
            onClick: () => toAgent(item),
          },
        ]
      : []),
  ];

  return (
    <div className={`view-column cb-view ${compact ? "compact" : ""}`} data-testid="pellinor-view">
      <div className="pj-row cb-toolbar">
        <TextInput
          className="pj-input pj-grow"
          testId="cb-search"
          autoFocus={compact}
          placeholder={tr("Keresés a vágólapon…", "Search the clipboard…")}
          value={search}
          onValue={(text) => {
            setSearch(text);
            setActive(0);
          }}
          onKeyDown={onSearchKey}
        />
        <button
          className="pj-btn primary"
          data-testid="cb-capture"
          // the quick clipboard's narrow bar shows the icon alone: the name stays
          aria-label={compact ? tr("Vágólap rögzítése", "Capture clipboard") : undefined}
          title={compact ? tr("Vágólap rögzítése", "Capture clipboard") : undefined}
          disabled={busy}
          onClick={() => void capture()}
        >
          <ClipboardPaste size={14} /> {compact ? "" : tr("Vágólap rögzítése", "Capture clipboard")}
        </button>
        {!compact && (
          <button
            className="pj-btn"
            data-testid="cb-new-open"
            onClick={() => setForm((f) => ({ ...f, open: !f.open }))}
          >
            <Plus size={14} /> {tr("Új elem", "New item")}
          </button>
        )}
        {compact && (
          <button className="pj-btn" data-testid="cb-close" title={tr("Bezárás", "Close")} onClick={close}>
            <X size={14} />
          </button>
        )}
      </div>
      {!compact && (
        <div className="pj-row cb-filters">
          <div className="cb-kinds" data-testid="cb-kinds">
            {(["all", ...CLIP_KINDS] as const).map((id) => (
              <button
                key={id}
                className={`panel-button cb-kind-tab${kind === id ? " on" : ""}`}
                data-testid="cb-kind-tab"
                data-kind={id}
                onClick={() => setKind(id)}
              >
                {id === "all" ? tr("Mind", "All") : tr(kindStyle(id).hu, kindStyle(id).en)} ({kindCount(id)})
              </button>
            ))}
          </div>
          {filterSwitches.map(({ testId, ...box }) => (
            <Checkbox key={testId} className="cb-switch" testId={testId} {...box} />
          ))}
        </div>
      )}
      {!compact && form.open && (
        // A form: Enter in its title or tags field creates the item, as the Create button does.
        <SubmitForm
          className="cb-new"
          testId="cb-new"
          onSubmit={() => {
            if (!busy && (form.title.trim() || form.content.trim())) void create();
          }}
        >
          <div className="pj-row">
            <Select
              className="pj-input"
              testId="cb-new-kind"
              value={form.kind}
              onChange={(kind) => setForm((f) => ({ ...f, kind }))}
              options={kindOptions}
            />
            <TextInput
              className="pj-input pj-grow"
              testId="cb-new-title"
              placeholder={tr("Cím", "Title")}
              {...formField("title")}
            />
          </div>
          <TextArea
            className="pj-input"
            testId="cb-new-content"
            rows={3}
            placeholder={tr("Tartalom…", "Content…")}
            {...formField("content")}
          />
          <div className="pj-row">
            <TextInput
              className="pj-input pj-grow"
              testId="cb-new-tags"
              placeholder={tr("Címkék (vesszővel)", "Tags (comma-separated)")}
              {...formField("tags")}
            />
            <ScopeSelects
              sync={form.sync}
              share={form.share}
              onSync={(value) => setForm((f) => ({ ...f, sync: value }))}
              onShare={(value) => setForm((f) => ({ ...f, share: value }))}
            />
            <button
              type="submit"
              className="pj-btn primary"
              data-testid="cb-add"
              disabled={busy || (!form.title.trim() && !form.content.trim())}
            >
              <Plus size={14} /> {tr("Létrehozás", "Create")}
            </button>
          </div>
        </SubmitForm>
      )}
      {status && (
        <div className="cb-status" data-testid="cb-status" role="status">
          {status}
        </div>
      )}
      <div className={compact ? "cb-main compact" : "cb-main"}>
        <div ref={listBox} className="cb-list" data-testid="cb-list">
          {readError && <ReadFailure error={readError} onRetry={() => void load()} />}
          {visible.length === 0 && !readError && (
            <div className="cb-empty" data-testid="cb-empty">
              {tr(
                "Nincs elem. Rögzítsd a vágólapot, vagy hozz létre új elemet.",
                "No items. Capture the clipboard or create a new item.",
              )}
            </div>
          )}
          {drawn.map((item, index) => {
            const style = kindStyle(item.kind);
            return (
              <div
                key={item.id}
                className={`cb-item ${index === active && compact ? "active" : ""} ${
                  !compact && item.id === selectedId ? "selected" : ""
                }`}
                data-testid="cb-item"
                data-id={item.id}
                data-kind={item.kind}
                onClick={() => setSelectedId(item.id)}
                onDoubleClick={() => void copy(item)}
              >
                <div className="cb-item-head">
                  <span
                    className="cb-kind"
                    style={{ background: darkenForWhiteText(style.color) }}
                    data-testid="cb-kind"
                  >
                    {tr(style.hu, style.en)}
                  </span>
                  {/* The title is the card's button for the keyboard: it selects the item as a
                      click anywhere on the card does. */}
                  <button
                    type="button"
                    className="cb-title-button"
                    data-testid="cb-select"
                    aria-pressed={item.id === selectedId}
                    onClick={() => setSelectedId(item.id)}
                  >
                    <strong data-testid="cb-title">{cardTitle(item, untitled)}</strong>
                  </button>
                  <button
                    className="pj-btn small"
                    data-testid="cb-copy"
                    aria-label={tr("Másolás", "Copy")}
                    onClick={(event) => {
                      event.stopPropagation();
                      void copy(item);
                    }}
                  >
                    <Copy size={12} /> {copiedId === item.id ? "✓" : ""}
                  </button>
                  {!compact &&
                    flags.map(([field, testId, label, icon]) => (
                      <button
                        key={field}
                        className={`pj-btn small ${item[field] ? "active" : ""}`}
                        data-testid={testId}
                        aria-label={label}
                        aria-pressed={item[field]}
                        onClick={(event) => {
                          event.stopPropagation();
                          void flip(item, field);
                        }}
                      >
                        {icon}
                      </button>
                    ))}
                </div>
                {isShowableImage(item.image_data) ? (
                  <img className="cb-image" alt={item.title} src={item.image_data} />
                ) : (
                  <pre className="cb-content">{item.content.slice(0, compact ? 160 : 600)}</pre>
                )}
                <div className="pj-row cb-item-foot">
                  <span className="cb-source pj-grow">{item.source_app || "Pellinor"}</span>
                  <span className="cb-scope" data-testid="cb-visibility">
                    {shareLabel(item.share_scope, tr)}
                  </span>
                  {item.tags.slice(0, 3).map((tag) => (
                    <span key={tag} className="cb-tag">
                      #{tag}
                    </span>
                  ))}
                </div>
              </div>
            );
          })}
        </div>
        {!compact && selected && (
          <aside className="cb-detail" data-testid="cb-detail">
            <TextInput
              className="pj-input"
              testId="cb-edit-title"
              aria-label={tr("Cím", "Title")}
              value={editTitle}
              onValue={setEditTitle}
            />
            <TextArea
              className="pj-input cb-edit-content"
              testId="cb-edit-content"
              aria-label={tr("Tartalom", "Content")}
              rows={8}
              value={editContent}
              onValue={setEditContent}
            />
            <TextInput
              className="pj-input"
              testId="cb-edit-tags"
              placeholder={tr("Címkék (vesszővel)", "Tags (comma-separated)")}
              value={editTags}
              onValue={setEditTags}
            />
            <div className="pj-row">
              <Select
                className="pj-input"
                testId="cb-edit-kind"
                aria-label={tr("Típus", "Kind")}
                value={selected.kind}
                onChange={(kind) => void setScope("kind", kind)}
                options={kindOptions}
              />
              <ScopeSelects
                sync={selected.sync_scope}
                share={selected.share_scope}
                onSync={(value) => void setScope("sync_scope", value)}
                onShare={(value) => void setScope("share_scope", value)}
              />
            </div>
            <div className="pj-row">
              <button className="pj-btn primary" data-testid="cb-save" onClick={() => void saveDetail()}>
                <Save size={14} /> {tr("Mentés", "Save")}
              </button>
              <button className="pj-btn danger" data-testid="cb-delete" onClick={() => void remove(selected)}>
                <Trash2 size={14} /> {tr("Törlés", "Delete")}
              </button>
            </div>
            <div className="pj-row cb-handoff" data-testid="cb-handoff">
              {handoffs(selected).map((handoff) => (
                <button
                  key={handoff.testId}
                  className="pj-btn"
                  data-testid={handoff.testId}
                  disabled={handoff.disabled}
                  onClick={handoff.onClick}
                >
                  {handoff.icon} {handoff.label}
                </button>
              ))}
            </div>
          </aside>
        )}
      </div>
      <div className="pj-row cb-launcher" data-testid="cb-launcher">
        {launcherApps(workspace?.installed_apps ?? []).map(([id, label]) => (
          <button
            key={id}
            className="pj-btn small"
            data-testid="cb-launch"
            data-app={id}
            onClick={() => {
              launch(id);
              if (compact) close();
            }}
          >
            {label}
          </button>
        ))}
        {pinnedWidgets.map((widget) => (
          <span key={widget} className="cb-tag" data-testid="cb-widget">
            {widget}
          </span>
        ))}
        {props.onOpenMarketplace && (
          <button className="pj-btn small" data-testid="cb-open-store" onClick={props.onOpenMarketplace}>
            <Store size={12} /> Marketplace
          </button>
        )}
      </div>
    </div>
  );
}

/** Who sees an item: the name of its share scope. */
function shareLabel(scope: string, tr: (hu: string, en: string) => string): string {
  return scope === "workspace"
    ? tr("Munkatér", "Workspace")
    : scope === "shared"
      ? tr("Megosztott", "Shared")
      : tr("Privát", "Private");
}

function ScopeSelects(props: {
  sync: string;
  share: string;
  onSync: (value: string) => void;
  onShare: (value: string) => void;
}) {
  const { tr } = useI18n();
  const syncLabels: Record<string, string> = {
    default: tr("Alapértelmezett", "Default"),
    local_only: tr("Csak helyi", "Local only"),
    p2p: "P2P",
    cloud: tr("Felhő", "Cloud"),
  };
  const selects = [
    {
      testId: "cb-sync-scope",
      title: tr("Szinkron", "Sync"),
      value: props.sync,
      onChange: props.onSync,
      options: SYNC_SCOPES.map((scope) => ({ value: scope, label: syncLabels[scope] })),
    },
    {
      testId: "cb-share-scope",
      title: tr("Láthatóság", "Visibility"),
      value: props.share,
      onChange: props.onShare,
      options: SHARE_SCOPES.map((scope) => ({ value: scope, label: shareLabel(scope, tr) })),
    },
  ];
  return (
    <>
      {selects.map((select) => (
        <Select key={select.testId} className="pj-input" {...select} />
      ))}
    </>
  );
}
