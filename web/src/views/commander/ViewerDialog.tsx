// The F3 viewer and quick editor: a presentation by extension (media, PDF, Markdown, CSV/TSV,
// JSON, text, binary), a plain text editor with drafts, find, and a Git panel for local files.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Maximize2, Minimize2 } from "lucide-react";
import { useFlashText } from "../../components/useFlashText";
import { useI18n } from "../../i18n/I18nProvider";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { DialogBox, DialogHead } from "../../components/DialogBox";
import { isLastOpenedBox } from "../../components/dialog-focus";
import { fetchText } from "../../shell/connection";
import { rawFileUrl } from "../../shell/addresses";
import { readLocal, writeLocal } from "../../shell/storage";
import { useEditorPrefs } from "./useEditorPrefs";
import { GitPanel } from "./GitPanel";
import * as files from "./file-api";
import type { FileEntry } from "./pane-rules";
import { openBlobWindow } from "./downloads";
import { orToastFailure } from "../../components/toast-failure";
import { useToast } from "../../shell/Toast";
import {
  caretStatus,
  countMatches,
  detectDelimiter,
  isMediaKind,
  kDraftPrefix,
  parseDelimited,
  viewerKind,
  type Delimiter,
} from "./viewer-rules";
import { errorText } from "../../components/error-text";
import { CLOUD_SITE_URL } from "../../shell/build-settings";
import { Select } from "../../components/Select";
import { useBusyAction } from "../../components/useBusyAction";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";

interface ViewerProps {
  entry: FileEntry & { readonly?: boolean };
  initialMode: "view" | "edit";
  onClose: () => void;
  onSaved: () => void;
}

function removeDraft(uri: string) {
  try {
    window.localStorage.removeItem(kDraftPrefix + uri);
  } catch {
    // ignored
  }
}

export default function ViewerDialog({ entry, initialMode, onClose, onSaved }: ViewerProps) {
  const { t, tr, trf } = useI18n();
  const showToast = useToast();
  const kind = viewerKind(entry.extension);
  const media = isMediaKind(kind);
  // Only the preview's beginning of a long file could be read (a remote file, or one the whole
  // read refused): saving it would write that beginning over the whole file.
  const [partial, setPartial] = useState(false);
  const readonly = Boolean(entry.readonly) || entry.uri.startsWith("archive://") || partial;
  const [prefs, setPrefs] = useEditorPrefs();
  const [mode, setMode] = useState<"view" | "edit">(initialMode === "edit" && !media && !readonly ? "edit" : "view");
  const [mdView, setMdView] = useState<"preview" | "split" | "source">(initialMode === "edit" ? "split" : "preview");
  const [saved, setSaved] = useState("");
  const [text, setText] = useState("");
  const [binary, setBinary] = useState(false);
  const [loading, setLoading] = useState(!media);
  const [loadError, setLoadError] = useState<string | null>(null);
  const { busy: saving, error: saveError, run: runSave } = useBusyAction();
  const [savedBadge, flashSaved] = useFlashText(2000);
  const [draft, setDraft] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [mediaUrl, setMediaUrl] = useState<string | null>(null);
  const [fit, setFit] = useState(true);
  const [wrap, setWrap] = useState(true);
  const [maximised, setMaximised] = useState(false);
  const [delimiter, setDelimiter] = useState<Delimiter>("auto");
  const [tableShown, setTableShown] = useState(kind === "table" && initialMode !== "edit");
  const [jsonPretty, setJsonPretty] = useState(true);
  const [caret, setCaret] = useState(0);
  const [gitOpen, setGitOpen] = useState(false);
  const [guideOpen, setGuideOpen] = useState(false);
  const editor = useRef<HTMLTextAreaElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const gutter = useRef<HTMLPreElement | null>(null);
  const dirty = text !== saved;
  const editable = !media && !binary && !readonly;

  useEffect(() => {
    let live = true;
    if (media) {
      void rawFileUrl(entry.uri)
        .then((url) => live && setMediaUrl(url))
        .catch((failure) => live && setLoadError(errorText(failure)));
      return () => {
        live = false;
      };
    }
    (async () => {
      try {
        const answer = await files.preview(entry.uri);
        if (!live) return;
        if (answer?.is_text === false) {
          setBinary(true);
          return;
        }
        let content = String(answer?.text_preview ?? "");
        let whole = !answer?.truncated;
        if (!whole && entry.uri.startsWith("local://")) {
          try {
            content = await fetchText(`/api/vfs/raw?uri=${encodeURIComponent(entry.uri)}`);
            whole = true;
          } catch {
            // the preview's beginning stays, to be read only
          }
        }
        if (!live) return;
        if (!whole) {
          setPartial(true);
          setMode("view");
        }
        setSaved(content);
        setText(content);
        const stored = readLocal(kDraftPrefix + entry.uri);
        if (stored !== null && stored !== content) setDraft(stored);
      } catch (failure) {
        if (live) setLoadError(errorText(failure));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [entry.uri, media]);

  // The draft follows the text 1.2 s after the last change.
  useEffect(() => {
    if (!prefs.autosave || !editable || !dirty || loading) return;
    const timer = setTimeout(() => writeLocal(kDraftPrefix + entry.uri, text), 1200);
    return () => clearTimeout(timer);
  }, [text, dirty, editable, prefs.autosave, entry.uri, loading]);

  // The text as typed now, for a save that answers after more was typed.
  const textNow = useRef(text);
  textNow.current = text;
  // The text on disk as known now (a save that just answered sets it before the next render).
  const savedNow = useRef(saved);
  savedNow.current = saved;
  // Whether the draft follows the text now.
  const drafting = useRef(false);
  drafting.current = prefs.autosave && editable && !loading;

  // A dialog closed (Discard & Close, Escape without the question, leaving the commander) or a
  // page reloaded before the draft's wait ended keeps what was typed in the draft all the same.
  useEffect(() => {
    const keepDraft = () => {
      if (drafting.current && textNow.current !== savedNow.current)
        writeLocal(kDraftPrefix + entry.uri, textNow.current);
    };
    window.addEventListener("pagehide", keepDraft);
    return () => {
      window.removeEventListener("pagehide", keepDraft);
      keepDraft();
    };
  }, [entry.uri]);

  const save = useCallback(async (): Promise<boolean> => {
    if (readonly || !dirty || saving) return !dirty;
    return runSave(async () => {
      await files.writeText(entry.uri, text);
      savedNow.current = text;
      setSaved(text);
      // The draft goes only when it holds nothing more than what was written: text typed while
      // the save ran is still unsaved, and its draft is all that keeps it.
      if (textNow.current === text) removeDraft(entry.uri);
      flashSaved("saved");
      onSaved();
    });
  }, [readonly, dirty, saving, runSave, entry.uri, text, onSaved, flashSaved]);

  // The find bar gives the focus back where it was when Ctrl+F opened it (else to the text), so
  // closing it never leaves the focus on the page behind the dialog.
  const findOpener = useRef<HTMLElement | null>(null);
  const closeFind = useCallback(() => {
    setFindOpen(false);
    const opener = findOpener.current;
    const back = opener && opener !== document.body && opener.isConnected ? opener : editor.current;
    back?.focus({ preventScroll: true });
  }, []);

  // The unsaved-changes question takes the focus (on Stay), so typing goes no further into the
  // text behind it, and gives it back where it was when the question goes.
  const askOpener = useRef<HTMLElement | null>(null);
  const stayButton = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (asking) stayButton.current?.focus({ preventScroll: true });
  }, [asking]);
  const stopAsking = useCallback(() => {
    setAsking(false);
    const opener = askOpener.current;
    const back = opener && opener !== document.body && opener.isConnected ? opener : editor.current;
    back?.focus({ preventScroll: true });
  }, []);

  const requestClose = useCallback(() => {
    if (dirty && prefs.confirm_unsaved_close && editable) {
      askOpener.current = document.activeElement as HTMLElement | null;
      setAsking(true);
    } else onClose();
  }, [dirty, prefs.confirm_unsaved_close, editable, onClose]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // a dialog opened over the viewer (the command palette) has the keys
      if (!isLastOpenedBox(bodyRef.current?.closest<HTMLElement>("[role=dialog]") ?? null)) return;
      const ctrl = event.ctrlKey || event.metaKey;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        if (asking) stopAsking();
        else if (findOpen) closeFind();
        else requestClose();
      } else if (ctrl && event.key.toLowerCase() === "s" && mode === "edit") {
        event.preventDefault();
        void save();
      } else if (ctrl && event.key.toLowerCase() === "f" && !media && !binary) {
        event.preventDefault();
        if (!findOpen) findOpener.current = document.activeElement as HTMLElement | null;
        setFindOpen(true);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [asking, stopAsking, findOpen, closeFind, requestClose, mode, save, media, binary]);

  const insert = (snippet: string) => {
    const area = editor.current;
    if (!area) {
      setText((current) => current + snippet);
    } else {
      const start = area.selectionStart;
      const end = area.selectionEnd;
      const next = text.slice(0, start) + snippet + text.slice(end);
      setText(next);
      requestAnimationFrame(() => {
        area.focus();
        area.setSelectionRange(start + snippet.length, start + snippet.length);
      });
    }
    setMode("edit");
  };

  const status = caretStatus(text, caret);
  const table = useMemo(() => {
    if (kind !== "table" || !tableShown) return null;
    const chosen = delimiter === "auto" ? detectDelimiter(text) : delimiter;
    return parseDelimited(text, chosen).slice(0, 600);
  }, [kind, tableShown, delimiter, text]);

  const textArea = (
    <div className="fc-editor-wrap">
      {prefs.editor_mode === "ide" && (
        <pre
          ref={gutter}
          className="fc-gutter"
          aria-hidden="true"
          data-testid="viewer-gutter"
          style={{ fontSize: prefs.font_size }}
        >
          {Array.from({ length: Math.min(4000, status.lines) }, (_, i) => i + 1).join("\n")}
        </pre>
      )}
      <textarea
        ref={editor}
        className="fc-editor"
        data-testid="viewer-editor"
        value={text}
        readOnly={mode !== "edit"}
        spellCheck={false}
        style={{ fontSize: prefs.font_size, whiteSpace: wrap ? "pre-wrap" : "pre" }}
        onChange={(event) => {
          setText(event.target.value);
          setCaret(event.target.selectionStart);
        }}
        onSelect={(event) => setCaret((event.target as HTMLTextAreaElement).selectionStart)}
        // the line numbers scroll with the text
        onScroll={(event) => {
          if (gutter.current) gutter.current.scrollTop = event.currentTarget.scrollTop;
        }}
      />
    </div>
  );

  const body = () => {
    if (loadError)
      return (
        <p className="fc-dialog-error" role="alert">
          {loadError}
        </p>
      );
    if (saveError)
      return (
        <p className="fc-dialog-error" role="alert" data-testid="viewer-save-error">
          {saveError}
        </p>
      );
    if (loading) return <p className="fc-muted">{t("pane.loading")}</p>;
    if (media) {
      if (!mediaUrl) return null;
      // A file that cannot be opened outside says why in a notice; what is shown here stays.
      const external = () =>
        void orToastFailure(showToast, () =>
          openBlobWindow(`/api/vfs/raw?uri=${encodeURIComponent(entry.uri)}`, entry.name),
        );
      if (kind === "image") {
        return (
          <div className="fc-media">
            <div className="fc-chips">
              <button type="button" onClick={() => setFit((value) => !value)}>
                {fit ? "100%" : tr("Illesztés", "Fit")}
              </button>
              <button type="button" data-testid="open-external" onClick={external}>
                {tr("Megnyitás külön", "Open External")}
              </button>
            </div>
            <img src={mediaUrl} alt={entry.name} className={fit ? "fit" : ""} />
          </div>
        );
      }
      if (kind === "pdf") {
        return (
          <div className="fc-media fc-media-pdf">
            <div className="fc-chips">
              <button type="button" data-testid="open-external" onClick={external}>
                {tr("Megnyitás böngészőben", "Open Externally")}
              </button>
            </div>
            <iframe src={mediaUrl} title={entry.name} />
          </div>
        );
      }
      if (kind === "video") {
        return (
          <div className="fc-media">
            <video src={mediaUrl} controls />
            <p className="fc-muted">{tr("HTTP Byte-Range streaming aktív", "HTTP Byte-Range streaming active")}</p>
          </div>
        );
      }
      return (
        <div className="fc-media">
          <audio src={mediaUrl} controls />
        </div>
      );
    }
    if (binary)
      return (
        <p className="fc-muted" data-testid="viewer-binary">
          {t("viewer.binary")}
        </p>
      );
    if (kind === "markdown" && mode === "view")
      return (
        <div className="fc-md">
          <MarkdownPreview content={text} />
        </div>
      );
    if (kind === "markdown") {
      return (
        <div className={`fc-md-split md-${mdView}`}>
          {mdView !== "preview" && textArea}
          {mdView !== "source" && (
            <div className="fc-md">
              <MarkdownPreview content={text} />
            </div>
          )}
        </div>
      );
    }
    if (table) {
      return (
        <div className="fc-csv" data-testid="viewer-table">
          <p className="fc-muted">
            {table.length} {tr("sor", "rows")} · {table[0]?.length ?? 0} {tr("oszlop", "cols")}
          </p>
          <table className="fc-table">
            <tbody>
              {table.map((row, rowIndex) => (
                <tr key={rowIndex} className={rowIndex === 0 ? "head" : ""}>
                  <td className="fc-muted">{rowIndex}</td>
                  {row.map((cell, index) => (
                    <td key={index} className={prefs.csv_colorize ? `csv-c${index % 8}` : ""}>
                      {cell}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    }
    if (kind === "json" && mode === "view" && jsonPretty) {
      try {
        return (
          <pre className="fc-pre" data-testid="viewer-json">
            {JSON.stringify(JSON.parse(text), null, 2)}
          </pre>
        );
      } catch (failure) {
        return (
          <div>
            <p className="fc-warning">
              {tr("JSON elemzési megjegyzés:", "JSON parse notice:")} {errorText(failure)}
            </p>
            <pre className="fc-pre">{text}</pre>
          </div>
        );
      }
    }
    return textArea;
  };

  const mdSnippets = [
    "# ",
    "## ",
    tr("**szöveg**", "**bold**"),
    tr("*szöveg*", "*italic*"),
    "\n```txt\n\n```\n",
    "\n- ",
    "\n- [ ] ",
    tr(
      "\n| Oszlop 1 | Oszlop 2 |\n| --- | --- |\n| Érték 1 | Érték 2 |\n",
      "\n| Column 1 | Column 2 |\n| --- | --- |\n| Value 1 | Value 2 |\n",
    ),
    tr("[leírás](https://)", "[label](https://)"),
  ];

  return (
    // Escape, Ctrl+S and Ctrl+F are the viewer's own keys; Enter belongs to the text.
    <DialogBox
      testId="viewer"
      className={`fc-modal fc-viewer${maximised ? " maximised" : ""}`}
      onClose={requestClose}
      enterKey={false}
      data-dirty={dirty ? "1" : "0"}
    >
      <DialogHead title={entry.name} onClose={requestClose} closeTestId="viewer-close">
        {readonly && !media && (
          <span className="fc-badge" data-testid="viewer-readonly">
            {t("viewer.readonly")}
          </span>
        )}
        {savedBadge !== "" && (
          <span className="fc-badge ok" data-testid="viewer-saved">
            {t("viewer.saved")}
          </span>
        )}
        <span className="fc-chips">
          {!media && !binary && (
            <>
              <ChoiceButtons
                choices={[
                  { id: "view", label: t("viewer.view_mode") },
                  { id: "edit", label: t("viewer.edit_mode"), testId: "viewer-edit", disabled: readonly },
                ]}
                value={mode}
                onChange={setMode}
              />
              <button
                type="button"
                className="primary"
                data-testid="viewer-save"
                disabled={!dirty || saving || readonly}
                onClick={() => void save()}
              >
                {t("viewer.save")}
              </button>
            </>
          )}
          {kind === "markdown" && (
            <ChoiceButtons
              choices={[
                { id: "preview" as const, label: t("viewer.md_preview") },
                { id: "split" as const, label: t("viewer.md_split") },
                { id: "source" as const, label: t("viewer.md_raw") },
              ]}
              value={mdView}
              onChange={setMdView}
            />
          )}
          {kind === "table" && (
            <>
              <button type="button" data-testid="viewer-table-toggle" onClick={() => setTableShown((value) => !value)}>
                {tableShown ? tr("Szöveg", "Text") : tr("Táblázat", "Table")}
              </button>
              <Checkbox
                testId="viewer-csv-colours"
                checked={prefs.csv_colorize}
                onChange={(checked) => setPrefs({ csv_colorize: checked })}
                label={tr("Színes oszlopok", "Coloured columns")}
              />
              <Select
                value={delimiter}
                testId="viewer-delimiter"
                onChange={(value) => setDelimiter(value as Delimiter)}
                options={[
                  { value: "auto", label: "auto" },
                  { value: ",", label: "," },
                  { value: ";", label: ";" },
                  { value: "\t", label: "tab" },
                ]}
              />
            </>
          )}
          {kind === "json" && (
            <button type="button" onClick={() => setJsonPretty((value) => !value)}>
              {jsonPretty ? t("viewer.json_raw") : t("viewer.json_pretty")}
            </button>
          )}
          {!media && !binary && (
            <>
              <button type="button" onClick={() => setWrap((value) => !value)}>
                {wrap ? "↩" : "→"}
              </button>
              <button
                type="button"
                onClick={() => setPrefs({ editor_mode: prefs.editor_mode === "ide" ? "standard" : "ide" })}
              >
                IDE
              </button>
              <button type="button" onClick={() => setPrefs({ font_size: Math.max(11, prefs.font_size - 1) })}>
                A-
              </button>
              <button type="button" onClick={() => setPrefs({ font_size: Math.min(22, prefs.font_size + 1) })}>
                A+
              </button>
              <Checkbox
                checked={prefs.autosave}
                onChange={(checked) => setPrefs({ autosave: checked })}
                label={tr("Piszkozat", "Autosave")}
              />
              <Checkbox
                testId="viewer-confirm-close"
                checked={prefs.confirm_unsaved_close}
                onChange={(checked) => setPrefs({ confirm_unsaved_close: checked })}
                label={tr("Kérdés bezáráskor", "Ask before closing")}
              />
            </>
          )}
          {entry.uri.startsWith("local://") && !media && (
            <button type="button" onClick={() => setGitOpen((value) => !value)}>
              Git
            </button>
          )}
          {kind === "markdown" && (
            <button type="button" data-testid="viewer-guide-toggle" onClick={() => setGuideOpen((value) => !value)}>
              ?
            </button>
          )}
          <button
            type="button"
            data-testid="viewer-maximise"
            aria-pressed={maximised}
            title={maximised ? t("viewer.restore") : t("viewer.maximize")}
            onClick={() => setMaximised((value) => !value)}
          >
            {maximised ? <Minimize2 size={14} aria-hidden="true" /> : <Maximize2 size={14} aria-hidden="true" />}
          </button>
        </span>
      </DialogHead>
      {partial && (
        <div className="fc-banner" data-testid="viewer-partial">
          {tr(
            "Csak a fájl eleje látható, ezért itt nem szerkeszthető.",
            "Only the beginning of the file is shown, so it cannot be edited here.",
          )}
        </div>
      )}
      {draft !== null && !partial && (
        <div className="fc-banner" data-testid="viewer-draft">
          {tr(
            "Mentetlen automatikus piszkozat található ehhez a fájlhoz.",
            "An unsaved autosave draft was found for this file.",
          )}
          <button
            type="button"
            onClick={() => {
              setText(draft);
              setDraft(null);
              setMode("edit");
            }}
          >
            {tr("Piszkozat betöltése", "Restore draft")}
          </button>
          <button
            type="button"
            onClick={() => {
              removeDraft(entry.uri);
              setDraft(null);
            }}
          >
            {tr("Elvetés", "Discard")}
          </button>
        </div>
      )}
      {findOpen && (
        <div className="fc-find">
          <TextInput autoFocus value={query} onValue={setQuery} placeholder={tr("Keresés", "Find")} />
          <span data-testid="viewer-matches">
            {countMatches(text, query)} {tr("találat", "matches")}
          </span>
        </div>
      )}
      {kind === "markdown" && mode === "edit" && !readonly && (
        <div className="fc-chips">
          {mdSnippets.map((snippet) => (
            <button key={snippet} type="button" onClick={() => insert(snippet)}>
              {snippet.trim() || "¶"}
            </button>
          ))}
        </div>
      )}
      <div ref={bodyRef} className="fc-modal-body fc-viewer-body">
        {body()}
      </div>
      {gitOpen && <GitPanel uri={entry.uri} />}
      {guideOpen && <MarkdownGuide readonly={readonly} onInsert={insert} />}
      {!media && !binary && (
        <footer className="fc-status" data-testid="viewer-status">
          {tr("Sor", "Ln")} {status.line}, {tr("Oszlop", "Col")} {status.column} · {status.lines} {tr("sor", "lines")} ·{" "}
          {status.words} {tr("szó", "words")} · {status.chars} {tr("karakter", "chars")} ·{" "}
          {dirty ? tr("Módosítva", "Modified") : tr("Szinkronban", "Synced")}
        </footer>
      )}
      {asking && (
        <div className="fc-ask" role="alertdialog" data-testid="viewer-ask">
          <strong>{t("viewer.unsaved")}</strong>
          <p>
            {trf("A(z) {0} fájl módosításai még nincsenek mentve lemezre.", "Changes to {0} have not been saved yet.", [
              entry.name,
            ])}
          </p>
          <button type="button" ref={stayButton} onClick={stopAsking}>
            {tr("Maradás", "Stay")}
          </button>
          <button type="button" onClick={onClose}>
            {tr("Elvetés és bezárás", "Discard & Close")}
          </button>
          {/* while a save is on its way a press would do nothing: it waits for that save */}
          <button
            type="button"
            className="primary"
            disabled={saving}
            onClick={() => void save().then((ok) => ok && onClose())}
          >
            {tr("Mentés és bezárás", "Save & Close")}
          </button>
        </div>
      )}
    </DialogBox>
  );
}

/** The Markdown and editor guide: a sample and an insert snippet per construct. */
function MarkdownGuide({ readonly, onInsert }: { readonly: boolean; onInsert: (snippet: string) => void }) {
  const { tr } = useI18n();
  const site = CLOUD_SITE_URL;
  const cards: Array<[string, string, string]> = [
    [tr("Címsor 1", "Heading 1"), "# Cím", "# "],
    [tr("Címsor 2", "Heading 2"), "## Alcím", "## "],
    [tr("Félkövér / dőlt / áthúzott", "Bold / italic / strikethrough"), "**b** *i* ~~s~~", "**b** *i* ~~s~~"],
    [tr("Feladatlista", "Task list"), "- [ ] teendő\n- [x] kész", "\n- [ ] "],
    [tr("Táblázat (GFM)", "Table (GFM)"), "| A | B |\n| --- | --- |", "\n| A | B |\n| --- | --- |\n| 1 | 2 |\n"],
    [
      tr("Kódblokk", "Code block"),
      '```ts\nconsole.log("Quendrial");\n```',
      '\n```ts\nconsole.log("Quendrial");\n```\n',
    ],
    [tr("Idézet és elválasztó", "Quote and divider"), "> idézet\n---", "\n> \n\n---\n"],
    [tr("Hivatkozás", "Link"), `[Quendrial](${site})`, `[Quendrial](${site})`],
  ];
  return (
    <div className="fc-guide" data-testid="viewer-guide">
      <strong>{tr("Markdown & IDE Tudásbázis", "Markdown & IDE Guide")}</strong>
      <div className="fc-guide-cards">
        {cards.map(([label, sample, snippet]) => (
          <div key={label} className="fc-card">
            <span>{label}</span>
            <pre className="fc-pre">{sample}</pre>
            {!readonly && (
              <button type="button" onClick={() => onInsert(snippet)}>
                {tr("Beszúrás", "Insert")}
              </button>
            )}
          </div>
        ))}
        <div className="fc-card">
          <span>{tr("Billentyűk", "Shortcuts")}</span>
          <pre className="fc-pre">Ctrl+S · Ctrl+F · Esc</pre>
        </div>
      </div>
    </div>
  );
}
