// The editor's drawers: Git (status, commit, version history, view and restore), the file's
// safety scan, the local document analysis and the editor settings.
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { fetchText } from "../../shell/connection";
import type { EditorPrefs } from "../../shell/profile";
import { analyse } from "./editor-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/safety-check";
import { keptSlot } from "../../helpers/kept-state";
import type { EditorTab } from "./editor-tabs";
import { Checkbox } from "../../components/Checkbox";
import { TextActionRow } from "../../components/TextActionRow";
import { useBusyAction } from "../../components/useBusyAction";
import { errorText } from "../../components/error-text";

interface Commit {
  hash: string;
  short_hash: string;
  message: string;
  author: string;
  date: string;
}

// The commit message typed for each file and not yet committed, kept for the window's life: the
// drawer is drawn anew for another tab, another drawer or after another module was shown.
const keptMessages = keptSlot("lintorve-commit-messages", () => new Map<string, string>());

export function GitDrawer({
  tab,
  toast,
  onRestored,
}: {
  tab: EditorTab;
  toast: (text: string) => void;
  /** The file was restored: its text as read again, or null when it could not be read again. */
  onRestored: (content: string | null) => void;
}) {
  const { tr, trf } = useI18n();
  const [status, setStatus] = useState<{ is_repo?: boolean; branch?: string } | null>(null);
  const [log, setLog] = useState<Commit[]>([]);
  const uri = tab.uri;
  const [message, setMessage] = useState(() => keptMessages.read().get(uri) ?? "");
  useEffect(() => {
    if (message) keptMessages.read().set(uri, message);
    else keptMessages.read().delete(uri);
  }, [uri, message]);
  const [shown, setShown] = useState<{ hash: string; content: string } | null>(null);
  // Init and commit run once at a time: a second press while one is on its way sends nothing.
  const action = useBusyAction(toast);
  // A status that cannot be read (the file's folder is gone) is said in the drawer instead of
  // leaving it waiting for good.
  const [failure, setFailure] = useState<string | null>(null);
  const load = useCallback(async () => {
    let next: { is_repo?: boolean; branch?: string };
    try {
      next = await api.gitStatus({ query: { uri } });
      setStatus(next);
      setFailure(null);
    } catch (error) {
      setFailure(errorText(error));
      return;
    }
    if (!next.is_repo) {
      setLog([]);
      return;
    }
    try {
      setLog((await api.gitLog({ query: { uri } })) as Commit[]);
    } catch {
      setLog([]);
    }
  }, [uri]);
  useEffect(() => void load(), [load]);

  if (!status)
    return failure === null ? (
      <div className="ed-drawer">…</div>
    ) : (
      <div className="ed-drawer" data-testid="ed-git">
        <p role="alert">{serviceText(failure, tr)}</p>
      </div>
    );
  if (!status.is_repo) {
    return (
      <div className="ed-drawer" data-testid="ed-git">
        <p>{tr("Ez a mappa még nem Git repository.", "This folder is not a Git repository yet.")}</p>
        <button
          className="pj-btn primary"
          data-testid="ed-git-init"
          disabled={action.busy}
          onClick={() =>
            void action.run(async () => {
              await api.gitInit({ body: { uri } });
              await load();
              toast(tr("Git repo inicializálva.", "Git repo initialized."));
            })
          }
        >
          {tr("Git Init indítása", "Run Git Init")}
        </button>
      </div>
    );
  }
  return (
    <div className="ed-drawer" data-testid="ed-git">
      <p>
        <strong>{status.branch}</strong>
      </p>
      <TextActionRow
        testId="ed-git-message"
        buttonTestId="ed-git-commit"
        primary
        busy={action.busy}
        value={message}
        placeholder={tr("Commit üzenet", "Commit message")}
        onValue={setMessage}
        onAct={() =>
          void action.run(async () => {
            await api.gitCommit({ body: { uri, message: message.trim() } });
            keptMessages.read().delete(uri);
            setMessage("");
            await load();
            toast(tr("Commit elmentve.", "Commit saved."));
          })
        }
      >
        Commit
      </TextActionRow>
      <ul className="ed-git-log">
        {log.map((commit) => (
          <li key={commit.hash} data-testid="ed-git-commit-row">
            <code>{commit.short_hash}</code> {commit.message}
            <div className="ed-muted">
              {commit.author} · {commit.date}
            </div>
            <button
              className="pj-btn"
              onClick={() =>
                void api
                  .gitShow({ query: { uri, commit: commit.hash } })
                  .then((answer: { content: string }) => setShown({ hash: commit.short_hash, content: answer.content }))
                  .catch(() => undefined)
              }
            >
              {tr("Megnézés", "View")}
            </button>
            <button
              className="pj-btn"
              data-testid="ed-git-restore"
              onClick={() => {
                if (
                  !window.confirm(trf("Visszaállítod a(z) {0} verziót?", "Restore version {0}?", [commit.short_hash]))
                )
                  return;
                void api
                  .gitRestore({ body: { uri, commit: commit.hash } })
                  .then(async () => {
                    // The file holds the version now even when it cannot be read again at once:
                    // the tab is then told so, and does not keep the old text as the file's.
                    onRestored(await fetchText(`/api/vfs/raw?uri=${encodeURIComponent(uri)}`).catch(() => null));
                    toast(trf("Visszaállítva: {0}", "Restored: {0}", [commit.short_hash]));
                  })
                  .catch(() => undefined);
              }}
            >
              {tr("Visszaállítás", "Restore")}
            </button>
          </li>
        ))}
      </ul>
      {shown && (
        <div className="ed-git-show">
          <strong>{shown.hash}</strong>
          <pre>{shown.content}</pre>
        </div>
      )}
    </div>
  );
}

interface Scan {
  status: string;
  copy_count: number;
  blake3: string;
  checks: { key: string; label: string; detail: string; status: string }[];
}

export function SecurityDrawer({
  tab,
  toast,
  onOpenInCommander,
}: {
  tab: EditorTab;
  toast: (text: string) => void;
  onOpenInCommander: (uri: string) => void;
}) {
  const { tr } = useI18n();
  const [scan, setScan] = useState<Scan | null>(null);
  // A scan that failed (the file deleted or moved) is no longer waited for: the drawer says why.
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api
      .securityScan({ query: { uri: tab.uri } })
      .then((answer: Scan) => live && setScan(answer))
      .catch((error: unknown) => {
        toast(errorText(error));
        if (live) setFailure(errorText(error));
      });
    return () => {
      live = false;
    };
  }, [tab.uri, toast]);
  if (!scan && failure !== null)
    return (
      <div className="ed-drawer" data-testid="ed-security">
        <p role="alert">{serviceText(failure, tr)}</p>
      </div>
    );
  if (!scan) return <div className="ed-drawer">{tr("Ellenőrzés folyamatban...", "Scanning...")}</div>;
  return (
    <div className="ed-drawer" data-testid="ed-security">
      <p>
        <strong>{scan.status.toUpperCase()}</strong> · {scan.copy_count} {tr("példány", "copies")} ·{" "}
        <code>{scan.blake3.slice(0, 20)}</code>
      </p>
      <ul>
        {scan.checks.map((check) => (
          <li key={check.key} className={`ed-check-${check.status}`}>
            <strong>{serviceText(check.label, tr)}</strong> — {serviceText(check.detail, tr)}
          </li>
        ))}
      </ul>
      <button className="pj-btn" onClick={() => onOpenInCommander(tab.uri)}>
        {tr("Megnyitás a fájlkezelőben", "Open in the file commander")}
      </button>
    </div>
  );
}

export function AnalysisDrawer({ tab }: { tab: EditorTab }) {
  const { tr, trf, bcp47 } = useI18n();
  // Taken when the drawer opens, not on every keystroke.
  const [result] = useState(() => ({ ...analyse(tab.content), at: new Date().toLocaleTimeString(bcp47) }));
  return (
    <div className="ed-drawer" data-testid="ed-analysis">
      <p>
        {trf("Dokumentum elemzés ({0}): {1} szó, {2} sor.", "Document analysis ({0}): {1} words, {2} lines.", [
          result.at,
          result.words,
          result.lines,
        ])}
      </p>
      <p>
        {trf("Fejezetek ({0}): {1}", "Headings ({0}): {1}", [
          result.headings.length,
          result.headings.length ? result.headings.join(" · ") : tr("Nincs Markdown címsor", "No Markdown headings"),
        ])}
      </p>
      <p>
        {trf("Nyitott teendők: {0} db · Lezárt: {1} db", "Open tasks: {0} · Completed: {1}", [
          result.openTasks,
          result.doneTasks,
        ])}
      </p>
      <p>
        {result.openTasks === 0
          ? tr(
              "Javaslat: adj hozzá „- [ ] Következő lépés” jelölőket, vagy küldd át Haldervinor feladatként!",
              'Suggestion: add "- [ ] Next step" checkboxes, or send to Haldervinor as a task!',
            )
          : tr(
              "Tipp: 1 kattintással átküldheted a fájlt Haldervinor feladatnak a fejlécből.",
              "Tip: send this file to Haldervinor as a task in 1 click from the header.",
            )}
      </p>
    </div>
  );
}

export function SettingsDrawer({
  prefs,
  wrap,
  onPrefs,
  onWrap,
}: {
  prefs: EditorPrefs;
  wrap: boolean;
  onPrefs: (change: Partial<Omit<EditorPrefs, "editor_mode">>) => void;
  onWrap: (wrap: boolean) => void;
}) {
  const { tr } = useI18n();
  const toggle = (label: string, checked: boolean, set: (value: boolean) => void, testId?: string) => (
    <Checkbox className="ed-check" testId={testId} checked={checked} onChange={set} label={label} />
  );
  return (
    <div className="ed-drawer" data-testid="ed-settings">
      <label>
        {tr("Betűméret", "Font size")} ({prefs.font_size} px)
        <input
          type="range"
          min={11}
          max={22}
          value={prefs.font_size}
          onChange={(e) => onPrefs({ font_size: Number(e.target.value) })}
        />
      </label>
      {toggle(tr("Sortörés", "Word wrap"), wrap, onWrap)}
      {toggle(tr("CSV színezés", "CSV colouring"), prefs.csv_colorize, (v) => onPrefs({ csv_colorize: v }))}
      {toggle(
        tr("Automatikus piszkozat", "Autosave drafts"),
        prefs.autosave,
        (v) => onPrefs({ autosave: v }),
        "ed-pref-autosave",
      )}
      {toggle(tr("Mentetlen bezárás megerősítése", "Confirm closing unsaved"), prefs.confirm_unsaved_close, (v) =>
        onPrefs({ confirm_unsaved_close: v }),
      )}
    </div>
  );
}
