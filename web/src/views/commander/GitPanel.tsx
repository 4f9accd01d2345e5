// The viewer's Git panel for a local file: the repository's branch and the file's status, a
// commit of the file (or of every change), the diff and the recent commits; "git init" where the
// folder is no repository yet. Its buttons wait while a request runs.
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { errorText } from "../../components/error-text";
import { useBusyAction } from "../../components/useBusyAction";
import { Checkbox } from "../../components/Checkbox";
import { EnterInput } from "../../components/EnterInput";

interface GitStatus {
  is_repo?: boolean;
  branch?: string;
  file_status?: string;
  recent_commits?: Array<{ hash: string; short_hash: string; message: string; author: string; date: string }>;
}

export function GitPanel({ uri }: { uri: string }) {
  const { tr } = useI18n();
  const [status, setStatus] = useState<GitStatus | null>(null);
  const [diff, setDiff] = useState("");
  const [message, setMessage] = useState("");
  const [stageAll, setStageAll] = useState(false);
  const { busy, error, setError, run } = useBusyAction();
  /** The status and the diff again; a diff that fails counts as none. */
  const loadAll = useCallback(async () => {
    setStatus(await api.gitStatus({ query: { uri } }));
    setDiff(String((await api.gitDiff({ query: { uri } }).catch(() => ({ diff: "" })))?.diff ?? ""));
  }, [uri]);
  useEffect(() => {
    loadAll().catch((failure) => setError(errorText(failure)));
  }, [loadAll, setError]);
  const failure = error && (
    <p className="fc-dialog-error" role="alert" data-testid="git-error">
      {error}
    </p>
  );
  const canCommit = !busy && message.trim() !== "";
  const commit = () =>
    void run(async () => {
      await api.gitCommit({ body: { uri, message: message.trim(), stage_all: stageAll } });
      setMessage("");
      await loadAll();
    });
  if (!status) return <div className="fc-git">{failure ?? "…"}</div>;
  if (!status.is_repo) {
    return (
      <div className="fc-git" data-testid="git-panel">
        <p>{tr("Ez a mappa még nem Git verziókövetett tároló.", "This folder is not a Git repository yet.")}</p>
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            void run(async () => {
              await api.gitInit({ body: { uri } });
              await loadAll();
            })
          }
        >
          git init
        </button>
        {failure}
      </div>
    );
  }
  return (
    <div className="fc-git" data-testid="git-panel">
      <p>
        <strong>{status.branch}</strong> · {status.file_status}
      </p>
      <span className="fc-row-inline">
        {/* Enter in the message commits, as the panel's one action */}
        <EnterInput
          value={message}
          onValue={setMessage}
          testId="git-message"
          placeholder={tr("Commit üzenet", "Commit message")}
          onEnter={() => canCommit && commit()}
        />
        <Checkbox
          checked={stageAll}
          onChange={setStageAll}
          label={tr("Összes módosított fájl (-A)", "Stage all changed files (-A)")}
        />
        <button type="button" data-testid="git-commit" disabled={!canCommit} onClick={commit}>
          Commit
        </button>
      </span>
      <pre className="fc-pre" data-testid="git-diff">
        {diff}
      </pre>
      <ul>
        {(status.recent_commits ?? []).slice(0, 8).map((commit) => (
          <li key={commit.hash}>
            {commit.short_hash} {commit.message} — {commit.author} · {commit.date}
          </li>
        ))}
      </ul>
      {failure}
    </div>
  );
}
