// The editor workspace (module `lintorve`): tabs of text and Markdown files with drafts kept in
// browser storage, a project file tree, split/code/preview/CSV modes, find, Save As, export to
// HTML, DOC and print, and drawers for Git history, the file's safety scan, a local document
// analysis and the editor settings.
import { confirmDropChanges } from "../../components/unsaved-close";
import { Bot, FilePlus, GitBranch, PanelLeft, Save, Settings, Shield, X } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { markdownToHtmlDocument } from "../../helpers/markdown";
import { downloadText, saveFileToFolder } from "../../helpers/saveFile";
import { useI18n } from "../../i18n/I18nProvider";
import type { ModuleViewProps } from "../../shell/views";
import { AnalysisDrawer, GitDrawer, SecurityDrawer, SettingsDrawer } from "./EditorDrawers";
import { commanderFolder, EditorExplorer } from "./EditorExplorer";
import { SaveAsDialog } from "./SaveAsDialog";
import { OpenEditorsList } from "./OpenEditorsList";
import { askCommanderToOpen } from "../commander/kept-panes";
import {
  countMatches,
  extensionOf,
  folderOf,
  folderPathForCopy,
  kCsvColours,
  normaliseTypedPath,
  parseCsv,
  pathForCopy,
  viewModeFor,
  type ViewMode,
} from "./editor-rules";
import { editorTabs, useEditorTabs } from "./editor-store";
import { FileReadAtSave, FileUnreadableAtSave, type EditorTab } from "./editor-tabs";
import { useEditorPrefs } from "../commander/useEditorPrefs";
import "../projects/projects.css";
import "../../components/split-view.css";
import "../../components/tool-row.css";
import "./editor.css";
import { TextInput, TextArea } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { errorText } from "../../components/error-text";

type Drawer = "none" | "git" | "security" | "ai" | "settings";
interface ToolAction {
  label: string;
  testId?: string;
  run?: () => void;
  node?: ReactNode;
}

export default function LintorveView(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const toast = props.showToast;
  const { tabs, activeId } = useEditorTabs();
  const tab = tabs.find((t) => t.id === activeId) ?? null;
  // The preferences the commander's viewer shares, kept in the profile document: each change is
  // written on a fresh copy of it, so what the service keeps there meanwhile (smart-copy presets,
  // transfer backups) stays.
  const [prefs, changePrefs] = useEditorPrefs();
  const [wrap, setWrap] = useState(true);
  const [mode, setMode] = useState<ViewMode>("split");
  const [drawer, setDrawer] = useState<Drawer>("none");
  const [explorer, setExplorer] = useState(() => window.innerWidth > 860);
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [saveAs, setSaveAs] = useState(false);
  const [workspaceFolder, setWorkspaceFolder] = useState("local:///");
  // The mode follows the active file's kind whenever another tab becomes active.
  const activeName = tab?.name ?? "";
  const activeKey = tab?.id ?? "";
  useEffect(() => {
    if (activeKey) setMode(viewModeFor(activeName));
  }, [activeKey, activeName]);

  // Drafts: 600 ms after the last change of a dirty tab. A draft still waiting is written at once
  // when the user leaves it (another tab, another module, a reload), so no typed text is lost; a
  // later keystroke, a save or drafts switched off meanwhile leave nothing to write.
  const keepDrafts = useRef(prefs.autosave);
  keepDrafts.current = prefs.autosave;
  useEffect(() => {
    if (!prefs.autosave || !tab?.dirty) return;
    const write = () => {
      const current = editorTabs.snapshot().tabs.find((t) => t.id === tab.id);
      if (keepDrafts.current && current?.content === tab.content) editorTabs.saveDraft(current);
    };
    const timer = setTimeout(write, 600);
    window.addEventListener("pagehide", write);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("pagehide", write);
      write();
    };
  }, [prefs.autosave, tab]);

  const open = useCallback((uri: string, name?: string) => void editorTabs.open(uri, name), []);
  // A file another module handed over (through the frame) opens in a tab, once per hand-over.
  const handOver = props.moduleHandOver;
  useEffect(() => {
    if (handOver?.uri) open(handOver.uri, handOver.name);
  }, [handOver, open]);
  // The files last written (a save, save all, Save As): the tree lists their folders again when
  // it shows one of them without the file (a new note saved for the first time).
  const [written, setWritten] = useState<{ uris: string[] }>({ uris: [] });
  const saveFailureText = useCallback(
    (failure: unknown) =>
      failure instanceof FileReadAtSave
        ? tr(
            "A fájl most beolvasható volt: betöltöttük a lapra, nem írtuk felül.",
            "The file could be read now: it was loaded into the tab, not overwritten.",
          )
        : failure instanceof FileUnreadableAtSave
          ? trf(
              "A fájl létezik, de nem olvasható be, ezért nem írtuk felül: {0}",
              "The file exists but cannot be read, so it was not overwritten: {0}",
              [errorText(failure.reason)],
            )
          : errorText(failure),
    [tr, trf],
  );
  const save = useCallback(
    async (id: string) => {
      const target = editorTabs.snapshot().tabs.find((t) => t.id === id);
      if (!target) return;
      try {
        await editorTabs.save(id);
        setWritten({ uris: [target.uri] });
        toast(trf("Mentve: {0}", "Saved: {0}", [target.name]));
      } catch (failure) {
        toast(saveFailureText(failure));
      }
    },
    [toast, trf, saveFailureText],
  );
  const saveAll = async () => {
    const dirty = editorTabs.snapshot().tabs.filter((t) => t.dirty);
    const result = await editorTabs.saveAll();
    setWritten({ uris: dirty.map((t) => t.uri) });
    // The frame shows one notice at a time, each replacing the one before: the count and every
    // file that could not be written go in one notice, so that no failure is covered by the count.
    const notices = result.failures.map((failure) => `${failure.name}: ${saveFailureText(failure.error)}`);
    if (result.written > 0) notices.unshift(trf("{0} dokumentum elmentve.", "Saved {0} documents.", [result.written]));
    if (notices.length > 0) toast(notices.join(" · "));
  };
  const close = (id: string) => {
    const target = tabs.find((t) => t.id === id);
    if (target?.dirty && prefs.confirm_unsaved_close && !confirmDropChanges(trf, target.name)) return;
    // A closed tab keeps its unsaved text as a draft while drafts are being kept at all.
    if (target && prefs.autosave) editorTabs.saveDraft(target);
    editorTabs.close(id);
  };
  const blank = () =>
    void editorTabs.openBlank(
      workspaceFolder.startsWith("local://") ? workspaceFolder : (commanderFolder() ?? "local:///"),
      !isHu,
    );

  // Ctrl+S saves, Ctrl+Shift+S opens Save As; while a dialog lies over the editor (Save As itself,
  // the palette, the control deck) they act on nothing behind it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!tab || !(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
      event.preventDefault();
      if (document.querySelector(".palette, [role=dialog]")) return;
      if (event.shiftKey) setSaveAs(true);
      else void save(tab.id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [tab, save]);

  const copy = async (text: string, message: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      /* the toast still shows what would have been copied */
    }
    toast(message);
  };

  // The HTML export saves through the save-action button (a folder of the user's choice, else
  // the documents folder); when the service cannot save, the page downloads the document.
  const exportedByDownload = useRef(false);
  const htmlDocument = (of: EditorTab) => {
    const base = of.name.replace(/\.[^.]+$/, "");
    return { fileName: `${base}.html`, html: markdownToHtmlDocument(base, of.content) };
  };
  const exportHtml = async (folder: string | null, fileName: string, overwrite: boolean) => {
    if (!tab) return;
    const saved = await saveFileToFolder({
      destDir: folder ?? undefined,
      fileName,
      overwrite,
      contentText: htmlDocument(tab).html,
      defaultSubdir: "Quendrial-Documents",
      fallbackMime: "text/html",
    });
    exportedByDownload.current = !saved.localUri;
    return saved;
  };
  const exportDoc = () => {
    if (!tab) return;
    const base = tab.name.replace(/\.[^.]+$/, "");
    downloadText(`${base}.doc`, markdownToHtmlDocument(base, tab.content), "application/msword");
    toast(tr("Word (.doc) exportálva.", "Word (.doc) exported."));
  };
  const print = () => {
    if (!tab) return;
    const frame = window.open("", "_blank");
    if (!frame) return;
    frame.document.write(markdownToHtmlDocument(tab.name, tab.content));
    frame.document.close();
    frame.focus();
    frame.print();
  };

  const toProject = () => {
    if (!tab) return;
    sessionStorage.setItem(
      "haldervinor-pending-attachment",
      JSON.stringify({ name: tab.name, uri: tab.uri, contentPreview: tab.content }),
    );
    props.onOpenModule?.("haldervinor");
  };

  const lines = useMemo(() => (tab ? Math.min(600, tab.content.split("\n").length) : 0), [tab]);
  const matches = tab && findOpen ? countMatches(tab.content, query) : 0;
  const firstTabFolder = tabs[0] ? folderOf(tabs[0].uri) : null;

  const htmlExport = tab && (
    <span data-testid="ed-export-html">
      <SaveActionButton
        fileName={htmlDocument(tab).fileName}
        label="HTML"
        variant="pj-btn"
        onToast={toast}
        onSave={exportHtml}
        savedText={(path) =>
          exportedByDownload.current
            ? tr("HTML dokumentum exportálva.", "HTML document exported.")
            : trf("Elmentve ide: {0}", "Saved to {0}", [path])
        }
        onBrowserDownload={() => {
          const { fileName, html } = htmlDocument(tab);
          downloadText(fileName, html, "text/html");
          toast(tr("HTML dokumentum exportálva.", "HTML document exported."));
        }}
      />
    </span>
  );

  const editor = tab && (
    <div className="ed-editor" style={{ fontSize: prefs.font_size }}>
      <pre className="ed-gutter" aria-hidden>
        {Array.from({ length: lines }, (_, i) => i + 1).join("\n")}
      </pre>
      <TextArea
        className={`ed-text ${wrap ? "wrap" : ""}`}
        testId="ed-text"
        spellCheck={false}
        value={tab.content}
        onValue={(value) => editorTabs.update(tab.id, value)}
      />
    </div>
  );
  const csv = tab && mode === "csv" && (
    <div className="ed-csv" data-testid="ed-csv">
      <table>
        <tbody>
          {parseCsv(tab.content, extensionOf(tab.name) === "tsv").map((row, r) => (
            <tr key={r}>
              {row.map((cell, c) => {
                const colour = prefs.csv_colorize ? kCsvColours[c % kCsvColours.length] : undefined;
                return r === 0 ? (
                  <th key={c} style={colour ? { background: colour, color: "#fff" } : undefined}>
                    {cell}
                  </th>
                ) : (
                  <td key={c} style={colour ? { color: colour } : undefined}>
                    {cell}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );

  return (
    <div className="split-view ed-view" data-testid="lintorve-view">
      <EditorExplorer
        volumes={props.volumes ?? []}
        activeUri={tab?.uri ?? null}
        firstTabFolder={firstTabFolder}
        toast={toast}
        onOpenFile={open}
        onWorkspaceFolder={setWorkspaceFolder}
        written={written.uris}
        folded={!explorer}
      >
        <OpenEditorsList
          tabs={tabs}
          activeId={activeId}
          onSelect={(id) => editorTabs.select(id)}
          onClose={close}
          onSaveAll={() => void saveAll()}
        />
      </EditorExplorer>
      <div className="split-main ed-main">
        <div className="ed-tabs" data-testid="ed-tabs">
          <button
            className="pj-btn"
            data-testid="ed-explorer-toggle"
            title={tr("Fájlfa", "Explorer")}
            onClick={() => setExplorer((v) => !v)}
          >
            <PanelLeft size={14} />
          </button>
          {tabs.map((t) => (
            <div
              key={t.id}
              className={`ed-tab ${t.id === activeId ? "on" : ""}`}
              data-testid="ed-tab"
              data-name={t.name}
              data-dirty={t.dirty}
            >
              <button className="ed-tab-name" onClick={() => editorTabs.select(t.id)}>
                {t.dirty ? "● " : ""}
                {t.name}
              </button>
              <button className="ed-tab-close" title={tr("Bezárás", "Close")} onClick={() => close(t.id)}>
                <X size={12} />
              </button>
            </div>
          ))}
          <button
            className="pj-btn"
            data-testid="ed-new-blank"
            title={tr("Új dokumentum", "New document")}
            onClick={blank}
          >
            <FilePlus size={14} />
          </button>
          {tabs.filter((t) => t.dirty).length > 1 && (
            <button className="pj-btn" data-testid="ed-save-all" onClick={() => void saveAll()}>
              {tr("Összes mentése", "Save all")}
            </button>
          )}
        </div>
        {!tab ? (
          <div className="ed-empty" data-testid="ed-empty">
            <p>
              {tr(
                "Válassz egy fájlt a bal oldali Projekt Fájlfából, nyiss meg mappát/projektet, vagy hozz létre új dokumentumot!",
                "Pick any file from the left Project Explorer, open a folder/project, or create a blank document.",
              )}
            </p>
            <button className="pj-btn primary" onClick={blank}>
              {tr("Új Markdown jegyzet indítása", "Create Blank Note")}
            </button>
            {!explorer && (
              <button className="pj-btn" onClick={() => setExplorer(true)}>
                {tr("Fájlfa megjelenítése", "Show explorer")}
              </button>
            )}
          </div>
        ) : (
          <>
            <div className="pj-row tool-row ed-toolbar">
              <ChoiceButtons<ViewMode>
                className="pj-btn"
                choices={[
                  { id: "split", label: tr("Osztott", "Split"), testId: "ed-mode-split" },
                  { id: "code", label: tr("Kód", "Code"), testId: "ed-mode-code" },
                  { id: "preview", label: tr("Előnézet", "Preview"), testId: "ed-mode-preview" },
                  { id: "csv", label: "CSV", testId: "ed-mode-csv" },
                ]}
                value={mode}
                onChange={setMode}
              />
              <span className="tool-sep ed-sep" />
              <button className="pj-btn primary" data-testid="ed-save" onClick={() => void save(tab.id)}>
                <Save size={14} /> {tr("Mentés", "Save")}
              </button>
              {/* the plain actions: saving elsewhere, exports, find, copying paths, handing the file on */}
              {[
                { testId: "ed-saveas-open", label: tr("Mentés másként", "Save As"), run: () => setSaveAs(true) },
                { label: "HTML", node: htmlExport },
                { testId: "ed-export-doc", label: "DOC", run: exportDoc },
                { label: "PDF", run: print },
                { label: tr("Keresés", "Find"), run: () => setFindOpen((v) => !v) },
                {
                  label: tr("Útvonal", "Path"),
                  run: () =>
                    void copy(
                      pathForCopy(tab.uri),
                      trf("Fájl útvonal másolva: {0}", "Path copied: {0}", [pathForCopy(tab.uri)]),
                    ),
                },
                {
                  label: tr("Mappa", "Folder"),
                  run: () =>
                    void copy(
                      folderPathForCopy(tab.uri),
                      trf("Mappa útvonal másolva: {0}", "Folder copied: {0}", [folderPathForCopy(tab.uri)]),
                    ),
                },
                { testId: "ed-to-project", label: tr("Projektbe", "To project"), run: toProject },
                {
                  testId: "ed-to-share",
                  label: tr("Megosztás", "Share"),
                  run: () => {
                    sessionStorage.setItem("hub-pending-share-uri", tab.uri);
                    props.onOpenModule?.("hub");
                  },
                },
              ].map(({ testId, label, run, node }: ToolAction) =>
                node ? (
                  <Fragment key={label}>{node}</Fragment>
                ) : (
                  <button key={label} className="pj-btn" data-testid={testId} onClick={run}>
                    {label}
                  </button>
                ),
              )}
              <span className="tool-sep ed-sep" />
              <ChoiceButtons<Exclude<Drawer, "none">>
                className="pj-btn"
                choices={(
                  [
                    ["git", <GitBranch key="g" size={14} />, "Git"],
                    ["security", <Shield key="s" size={14} />, tr("Biztonság", "Safety")],
                    ["ai", <Bot key="a" size={14} />, "AI Partner"],
                    ["settings", <Settings key="t" size={14} />, tr("Beállítások", "Settings")],
                  ] as const
                ).map(([id, icon, label]) => ({
                  id,
                  label: (
                    <>
                      {icon} {label}
                    </>
                  ),
                  testId: `ed-drawer-${id}`,
                }))}
                value={drawer === "none" ? null : drawer}
                onChange={(id) => setDrawer((d) => (d === id ? "none" : id))}
              />
            </div>
            {findOpen && (
              <div className="pj-row ed-find">
                <TextInput className="pj-input" testId="ed-find" autoFocus value={query} onValue={setQuery} />
                <span data-testid="ed-find-count">{trf("{0} találat", "{0} matches", [matches])}</span>
              </div>
            )}
            <div className="ed-body">
              <div className={`ed-panes mode-${mode}`}>
                {(mode === "split" || mode === "code") && editor}
                {(mode === "split" || mode === "preview") && (
                  <div className="ed-preview" data-testid="ed-preview">
                    <MarkdownPreview content={tab.content} />
                  </div>
                )}
                {csv}
              </div>
              {drawer !== "none" && (
                <div className="ed-drawer-wrap">
                  {drawer === "git" && (
                    <GitDrawer
                      key={tab.uri}
                      tab={tab}
                      toast={toast}
                      onRestored={(content) =>
                        content === null ? editorTabs.changedUnread(tab.id) : editorTabs.replaceSaved(tab.id, content)
                      }
                    />
                  )}
                  {drawer === "security" && (
                    // one drawer per file: another tab's scan is never shown while this one's runs
                    <SecurityDrawer
                      key={tab.uri}
                      tab={tab}
                      toast={toast}
                      onOpenInCommander={(uri) => {
                        // the file's own location: the pane lists its folder with the file under
                        // the cursor
                        const file = normaliseTypedPath(uri);
                        if (props.onOpenUriInVarmello) {
                          props.onOpenUriInVarmello(file);
                          return;
                        }
                        askCommanderToOpen(file);
                        props.onOpenModule?.("varmello");
                      }}
                    />
                  )}
                  {drawer === "ai" && <AnalysisDrawer key={tab.id} tab={tab} />}
                  {drawer === "settings" && (
                    <SettingsDrawer prefs={prefs} wrap={wrap} onPrefs={changePrefs} onWrap={setWrap} />
                  )}
                </div>
              )}
            </div>
          </>
        )}
      </div>
      {saveAs && tab && (
        <SaveAsDialog
          tab={tab}
          volumes={props.volumes ?? []}
          onClose={() => setSaveAs(false)}
          onSaved={(uri, name, asCopy) => {
            editorTabs.savedAs(tab.id, uri, name, asCopy);
            setWritten({ uris: [uri] });
            setSaveAs(false);
            toast(trf("Elmentve ide: {0}", "Saved to {0}", [uri]));
          }}
        />
      )}
    </div>
  );
}
