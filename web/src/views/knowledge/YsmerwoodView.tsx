// The knowledge base (module `ysmerwood`): search over the redacted Markdown documents with a
// preview dialog, rehydration of one document on this machine while the vault is unlocked, the
// agent/role scope (a filter that simulates what an agent or role would be shown, not a
// permission), ingestion (a Markdown text, folders, the application's own records, a job-queue
// job with one shard per file), the simulator, and the automation tab with the crawler's watch
// rules and the compliance report. This file holds the shared state, the loading and the frame.
import { FolderInput } from "lucide-react";
import { RefreshButton } from "../../components/RefreshButton";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatBytes } from "../../helpers/format";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { ModuleViewProps } from "../../shell/views";
import { kPendingAttachmentKey } from "../projects/PendingBanner";
import { AccessDialog } from "./AccessDialog";
import { AutomationTab } from "./AutomationTab";
import { DocPreviewDialog } from "./DocPreviewDialog";
import { IngestTab } from "./IngestTab";
import { ScopeTab } from "./ScopeTab";
import { SearchTab } from "./SearchTab";
import {
  searchQuery,
  taskHandOver,
  type BrainDoc,
  type BrainStats,
  type ComplianceReport,
  type Named,
  type WatchRule,
} from "./knowledge-rules";
import "../projects/projects.css";
import "../../components/panel-card.css";
import "../../components/card-rows.css";
import "./knowledge.css";
import { errorText } from "../../components/error-text";
import { TabStrip } from "../../components/TabStrip";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { useKeptState } from "../../helpers/kept-state";

const kCacheKey = "ysmerwood_v1";
type Tab = "search" | "ingest" | "scope" | "automation";

export default function YsmerwoodView(props: ModuleViewProps) {
  const { tr } = useI18n();
  const toast = props.showToast;
  const [tab, setTab] = useState<Tab>("search");
  const cached = useMemo(() => readViewCache<{ stats: BrainStats; docs: BrainDoc[] }>(kCacheKey), []);
  const [stats, setStats] = useState<BrainStats | null>(cached?.stats ?? null);
  const [docs, setDocs] = useState<BrainDoc[]>(cached?.docs ?? []);
  // The skeleton shows until the first answer when nothing was cached.
  const [answered, setAnswered] = useState(cached !== null);
  const [loadError, setLoadError] = useState("");
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState("all");
  const [sensitivity, setSensitivity] = useState("all");
  const [agentId, setAgentId] = useState("");
  const [roleId, setRoleId] = useState("");
  const [previewed, setPreviewed] = useState<BrainDoc | null>(null);
  const [accessDoc, setAccessDoc] = useState<BrainDoc | null>(null);
  // The ingest form's path: the frame's folder until the user types one, which is there again
  // after a visit to another module; rules of kind folder fall back to it.
  const [typedFolder, setFolder] = useKeptState<string | null>("ysmerwood.folder", null);
  const folder = typedFolder ?? props.activeLocalUri ?? "";
  const [lastIngest, setLastIngest] = useState("");
  const [rules, setRules] = useState<WatchRule[]>([]);
  const [report, setReport] = useState<ComplianceReport | null>(null);
  const [roles, setRoles] = useState<Named[]>([]);
  // The built-in roles are named by the service in Hungarian: shown in the page's language.
  const shownRoles = useMemo(() => roles.map((role) => ({ ...role, name: serviceText(role.name, tr) })), [roles, tr]);
  const [agents, setAgents] = useState<Named[]>([]);

  // The six lists are asked for together; roles, agents and rules fall back to empty lists and
  // the report to nothing, while a failed search or statistics request says why in the warning
  // line and leaves the documents shown.
  // Each keystroke starts a load; only the latest one's answers are shown, so that a slow answer
  // to an older query never replaces the list of the newer one.
  const latestLoad = useRef(0);
  const load = useCallback(async () => {
    const ticket = ++latestLoad.current;
    const query_ = searchQuery(query, kind, sensitivity, agentId, roleId);
    const [found, roleList, agentList, ruleList, reportAnswer] = await Promise.all([
      Promise.all([api.brainStats(), api.brainDocsList({ query: { ...query_, limit: 120 } })]).then(
        (pair) => ({ ok: true as const, pair }),
        (failure: unknown) => ({ ok: false as const, failure }),
      ),
      api.rolesList().catch(() => []),
      api.agentsList().catch(() => []),
      api.brainWatchersList().catch(() => []),
      api.brainComplianceReport().catch(() => null),
    ]);
    if (ticket !== latestLoad.current) return;
    setAnswered(true);
    setRoles(roleList as Named[]);
    setAgents(agentList as Named[]);
    setRules(ruleList as WatchRule[]);
    if (reportAnswer) setReport(reportAnswer as ComplianceReport);
    if (!found.ok) {
      setLoadError(errorText(found.failure));
      return;
    }
    const [totals, list] = found.pair;
    setStats(totals as BrainStats);
    setDocs(list as BrainDoc[]);
    setLoadError("");
    writeViewCache(kCacheKey, { stats: totals, docs: list });
  }, [query, kind, sensitivity, agentId, roleId]);
  useEffect(() => {
    // Loads on opening and again with every change of the filters (each keystroke).
    void load();
  }, [load]);

  // A document replaced by an answer (its access or its summary) in the list and the preview.
  const replaced = (doc: BrainDoc) => {
    setDocs((list) => list.map((known) => (known.id === doc.id ? { ...known, ...doc } : known)));
    setPreviewed((shown) => (shown?.id === doc.id ? doc : shown));
  };
  // Deleting says nothing when it fails: the list stays as it was.
  const remove = async (doc: BrainDoc) => {
    try {
      await api.brainDocDelete(doc.id);
      setPreviewed((shown) => (shown?.id === doc.id ? null : shown));
      await load();
    } catch {
      // left as it was
    }
  };
  const ingested = async (summary: string) => {
    setLastIngest(summary);
    toast(summary);
    await load();
    setTab("search");
  };
  // A document deleted in another window: its dialogs close, the view says so and lists afresh.
  const gone = useCallback(() => {
    setPreviewed(null);
    setAccessDoc(null);
    toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
    void load();
  }, [toast, tr, load]);
  const createTask = (doc: BrainDoc) => {
    sessionStorage.setItem(kPendingAttachmentKey, JSON.stringify(taskHandOver(doc)));
    setPreviewed(null);
    props.onOpenModule?.("haldervinor");
  };
  const openSource = props.onOpenUriInVarmello;

  const tabs: Array<[Tab, string]> = [
    ["search", `${tr("Keresés", "Search")} (${docs.length})`],
    ["ingest", tr("Betöltés", "Ingest")],
    ["scope", tr("Hozzáférés-szimulátor", "Access simulator")],
    ["automation", tr("Automatizálás", "Automation")],
  ];

  return (
    <div className="view-column kb-view" data-testid="ysmerwood-view">
      <div className="kb-head">
        <div className="kb-tiles" data-testid="kb-stats">
          <div className="kb-tile" data-testid="kb-tile-docs">
            <strong>{stats?.total_docs ?? 0}</strong>
            <span>
              {tr("indexelt dokumentum", "indexed documents")} ·{" "}
              <span data-testid="kb-stats-bytes">{formatBytes(stats?.total_bytes ?? 0)}</span>
            </span>
          </div>
          <div className="kb-tile" data-testid="kb-tile-pii">
            <strong>{stats?.total_pii_tokens ?? 0}</strong>
            <span>{tr("PII token", "PII tokens")}</span>
          </div>
          <div className="kb-tile" data-testid="kb-tile-secrets">
            <strong>{stats?.total_secrets_redacted ?? 0}</strong>
            <span>{tr("kitakart titok", "stripped secrets")}</span>
          </div>
          <span className={`kb-vault ${stats?.vault_unlocked ? "kb-ok" : "kb-warn"}`} data-testid="kb-vault">
            {stats?.vault_unlocked
              ? tr("Vault kulcspár aktív", "Vault Key-Pairs Unlocked")
              : tr("Vault zárolva", "Vault Locked")}
          </span>
        </div>
        <div className="pj-row">
          <button className="pj-btn primary" data-testid="kb-head-ingest" onClick={() => setTab("ingest")}>
            <FolderInput size={14} /> {tr("Betöltés", "Ingest")}
          </button>
          <RefreshButton className="pj-btn" testId="kb-head-refresh" onClick={() => void load()} />
        </div>
        {loadError && (
          <div className="kb-warn kb-load-error" data-testid="kb-load-error">
            {loadError}
          </div>
        )}
        <TabStrip
          className="pj-tabs kb-tabs"
          tabs={tabs.map(([id, label]) => ({ id, label, testId: `kb-tab-${id}` }))}
          value={tab}
          onChange={setTab}
        />
        {lastIngest && (
          <div className="kb-result" data-testid="kb-ingest-result">
            {lastIngest}
          </div>
        )}
      </div>

      {!answered ? (
        <LoadingPlaceholder moduleId="ysmerwood" />
      ) : (
        <>
          {tab === "search" && (
            <SearchTab
              docs={docs}
              readFailed={loadError !== ""}
              filters={{ query, kind, sensitivity, agentId, roleId }}
              setQuery={setQuery}
              setKind={setKind}
              setSensitivity={setSensitivity}
              setAgentId={setAgentId}
              setRoleId={setRoleId}
              onRefresh={() => void load()}
              onPreview={setPreviewed}
              onAccess={setAccessDoc}
              onOpenSource={openSource}
              onDelete={(doc) => void remove(doc)}
            />
          )}
          {/* The ingest, simulator and automation forms keep what was typed while another tab shows. */}
          <div className="kb-tab-body" hidden={tab !== "ingest"}>
            <IngestTab
              folder={folder}
              setFolder={setFolder}
              toast={toast}
              onIngested={ingested}
              onOpenQueue={props.onOpenModule ? () => props.onOpenModule?.("jorrimund") : undefined}
            />
          </div>
          <div className="kb-tab-body" hidden={tab !== "scope"}>
            <ScopeTab active={tab === "scope"} roles={shownRoles} agents={agents} toast={toast} />
          </div>
          <div className="kb-tab-body" hidden={tab !== "automation"}>
            <AutomationTab rules={rules} report={report} ingestPath={folder} toast={toast} onChanged={load} />
          </div>
        </>
      )}

      {previewed && (
        <DocPreviewDialog
          doc={previewed}
          toast={toast}
          onClose={() => setPreviewed(null)}
          onReplaced={(doc) => {
            // A summary changes the stored document: the lists and the tiles are loaded afresh.
            replaced(doc);
            void load();
          }}
          onAccess={setAccessDoc}
          onGone={gone}
          onCreateTask={props.onOpenModule ? createTask : undefined}
          onOpenSource={openSource}
        />
      )}
      {accessDoc && (
        <AccessDialog
          doc={accessDoc}
          roles={shownRoles}
          agents={agents}
          toast={toast}
          onClose={() => setAccessDoc(null)}
          onGone={gone}
          onSaved={(doc) => {
            replaced(doc);
            void load();
          }}
        />
      )}
    </div>
  );
}
