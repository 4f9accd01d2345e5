// The hub's Zozuz and security tab: a sign-in prompt without an account, a single-file security
// check, the Git history of one file with its restore, and the links to the cloud web drive and
// the identity dashboard.
import { ExternalLink, History, LogIn, RotateCcw } from "lucide-react";
import { useEffect, useState } from "react";
import { keepHubForms, keptHubForms } from "./kept-forms";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { openExternal } from "../../shell/bridge/commands";
import { ECOSYSTEM_SITES, IDENTITY_SERVICE_URL } from "../../shell/build-settings";
import { usePicker } from "../picker/usePicker";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/safety-check";
import type { GitCommit } from "./hub-rules";
import { SubmitForm } from "../../components/SubmitForm";
import { HubFileInput } from "./HubFileInput";
import { useAnswerOrder } from "../../components/answer-order";
import { errorText } from "../../components/error-text";

interface SecurityScan {
  name: string;
  status: string;
  copy_count: number;
  checks: Array<{ key: string; label: string; status: string; detail: string }>;
}

export function HubCloudTab({
  showToast,
  authenticated,
  activeLocalUri,
  onStartLogin,
}: {
  showToast: (text: string) => void;
  authenticated: boolean;
  activeLocalUri?: string;
  onStartLogin: () => void;
}) {
  const { tr, trf } = useI18n();
  // The check starts on the file commander's active location; a location typed waits there while
  // another tab or module shows.
  const [uri, setUri] = useState(() => keptHubForms().checkUri ?? activeLocalUri ?? "");
  useEffect(() => {
    if (keptHubForms().checkUri !== null || uri !== (activeLocalUri ?? "")) keepHubForms({ checkUri: uri });
  }, [uri, activeLocalUri]);
  // The history and the version shown, each with the file they were asked for: shown only while
  // that file is the one typed, so that showing or restoring a version never sends one file's
  // commit for another file. A second question before the first answered: the newest one counts.
  const [listed, setListed] = useState<{ uri: string; commits: GitCommit[] } | null>(null);
  const [shownVersion, setShown] = useState<{ uri: string; hash: string; content: string } | null>(null);
  const historyOrder = useAnswerOrder();
  const showOrder = useAnswerOrder();
  const commits = listed && listed.uri === uri.trim() ? listed.commits : null;
  const shown = shownVersion && shownVersion.uri === uri.trim() ? shownVersion : null;
  const [scan, setScan] = useState<SecurityScan | null>(null);
  const securityScan = async () => {
    if (!uri.trim()) return;
    try {
      setScan(await api.securityScan({ query: { uri: uri.trim() } }));
    } catch {
      // the form keeps its input
    }
  };
  const { picker, pickMany } = usePicker();
  const browse = async () => {
    const chosen = await pickMany(
      uri.trim() || activeLocalUri || "local:///",
      tr("Fájl a tárolóban", "File in the repository"),
    );
    if (chosen[0]) setUri(chosen[0]);
  };

  const history = async () => {
    const target = uri.trim();
    if (!target) return;
    const asked = historyOrder();
    try {
      const list: GitCommit[] = await api.gitLog({ query: { uri: target } });
      if (!asked.newest()) return;
      setListed({ uri: target, commits: list });
      showOrder();
      setShown(null);
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  const show = async (commit: GitCommit) => {
    if (!listed) return;
    const target = listed.uri;
    const asked = showOrder();
    try {
      const answer = await api.gitShow({ query: { uri: target, commit: commit.hash } });
      if (asked.newest()) setShown({ uri: target, hash: commit.hash, content: answer.content });
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  const restore = async (commit: GitCommit) => {
    if (!listed) return;
    const target = listed.uri;
    if (
      !window.confirm(
        trf("Visszaállítod a fájlt erre a változatra: {0}?", "Restore the file to version {0}?", [commit.short_hash]),
      )
    ) {
      return;
    }
    try {
      const answer = await api.gitRestore({ body: { uri: target, commit: commit.hash } });
      showToast(trf("Visszaállítva: {0} bájt", "Restored: {0} bytes", [answer.bytes]));
    } catch (failure) {
      showToast(errorText(failure));
    }
  };

  return (
    <section className="hub-pane" data-testid="hub-git">
      {!authenticated && (
        <div className="fc-card pj-row" data-testid="hub-signin">
          <span className="pj-grow">
            {tr("Jelentkezz be a Zozuz felhő eléréséhez.", "Sign in to reach the Zozuz cloud.")}
          </span>
          <button type="button" className="primary" data-testid="hub-signin-start" onClick={onStartLogin}>
            <LogIn size={13} /> {tr("Bejelentkezés", "Sign in")}
          </button>
        </div>
      )}
      <SubmitForm className="fc-card pj-row" onSubmit={() => void history()}>
        <HubFileInput
          testId="hub-git-uri"
          value={uri}
          placeholder="local:///home/…/repo/file.txt"
          onValue={setUri}
          onBrowse={() => void browse()}
        />
        <button type="button" data-testid="hub-scan" disabled={!uri.trim()} onClick={() => void securityScan()}>
          {tr("Biztonsági ellenőrzés", "Security check")}
        </button>
        <button type="submit" className="primary" data-testid="hub-git-log" disabled={!uri.trim()}>
          <History size={14} /> {tr("Előzmények", "History")}
        </button>
      </SubmitForm>
      {scan && (
        <div className="fc-card" data-testid="hub-scan-result">
          <strong>
            {scan.name} — {scan.status.toUpperCase()} ({scan.copy_count} {tr("példány", "copies")})
          </strong>
          {scan.checks.map((check) => (
            <div key={check.key} className="fc-muted">
              [{check.status}] {serviceText(check.label, tr)}: {serviceText(check.detail, tr)}
            </div>
          ))}
        </div>
      )}
      {commits && commits.length === 0 && <p className="fc-muted">{tr("Nincs előzmény.", "No history.")}</p>}
      <ul className="pj-list">
        {(commits ?? []).map((commit) => (
          <li key={commit.hash} data-testid="hub-git-commit" data-hash={commit.hash}>
            <code>{commit.short_hash}</code>
            <span className="pj-date">{commit.date}</span>
            <span className="pj-grow">{commit.message}</span>
            <span className="fc-muted">{commit.author}</span>
            <button type="button" data-testid="hub-git-show" onClick={() => void show(commit)}>
              {tr("Megtekintés", "Show")}
            </button>
            <button type="button" data-testid="hub-git-restore" onClick={() => void restore(commit)}>
              <RotateCcw size={13} /> {tr("Visszaállítás", "Restore")}
            </button>
          </li>
        ))}
      </ul>
      {shown && (
        <pre className="hub-content" data-testid="hub-git-content">
          {shown.content}
        </pre>
      )}
      <div className="fc-card pj-row" data-testid="hub-cloud-links">
        <span className="pj-grow">{tr("Zozuz felhő és fiók", "Zozuz cloud and account")}</span>
        <button type="button" data-testid="hub-cloud-drive" onClick={() => openExternal(ECOSYSTEM_SITES.vurad)}>
          <ExternalLink size={13} /> {tr("Webes tárhely", "Web drive")}
        </button>
        <button type="button" data-testid="hub-cloud-dashboard" onClick={() => openExternal(IDENTITY_SERVICE_URL)}>
          <ExternalLink size={13} /> {tr("Fiók irányítópult", "Account dashboard")}
        </button>
      </div>
      {picker}
    </section>
  );
}
