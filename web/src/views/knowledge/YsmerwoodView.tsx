// The knowledge base (module `ysmerwood`): search over the redacted Markdown documents with a
// preview, rehydration of one document on this machine while the vault is unlocked, the
// agent/role scope (a filter that simulates what an agent or role would be shown, not a
// permission), ingestion (a Markdown text, folders, the application's own records, a job-queue
// job with one shard per file), the simulator (the documents an agent and role would be shown),
// the crawler's watch rules, summaries and the compliance report.
import {
  Copy,
  FileSearch,
  FolderInput,
  FolderOpen,
  Lock,
  Network,
  Pause,
  Play,
  RefreshCw,
  ShieldCheck,
  Sparkles,
  Trash2,
} from "lucide-react";
import { stateText } from "../../helpers/state-names";
import { REGISTRY } from "../../shell/registry";
import { useCallback, useEffect, useMemo, useState } from "react";
import { formatBytes } from "../../helpers/format";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { saveFileToFolder } from "../../helpers/saveFile";
import { Modal } from "../../components/Modal";
import { usePicker } from "../picker/usePicker";
import "../../styles/commander.css";
import {
  ingestTargets,
  parseIdList,
  piiTokens,
  reportFileName,
  ruleTargetPath,
  WATCH_INTERVALS,
  runFailed,
  searchQuery,
  SENSITIVITIES,
  SOURCE_FILTERS,
  WATCH_KINDS,
  type BrainDoc,
  type BrainStats,
  type WatchRule,
} from "./knowledge-rules";
import "../projects/projects.css";
import "./knowledge.css";

const kCacheKey = "ysmerwood_v1";
const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
const toggleId = (ids: string[], id: string) => (ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id]);
type Tab = "search" | "ingest" | "scope" | "crawler" | "report";
type IngestWay = "folder" | "manual" | "sources";

interface Named {
  id: string;
  name: string;
}

interface QueueJobState {
  id: string;
  status: string;
  completed_shards: number;
  total_shards: number;
}

// The queue job runs in the background: it is followed until it ends or two minutes pass.
const kQueueFollowMs = 120_000;
const kQueuePollMs = 800;

interface ComplianceReport {
  markdown_report: string;
  generated_at_ms: number;
  report_blake3: string;
  audit_chain_valid: boolean;
  audit_total_entries: number;
  safety_green_files: number;
  safety_total_files: number;
  safety_red_files: number;
  enclaves_count: number;
  network_mode: string;
}

export default function YsmerwoodView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const toast = props.showToast;
  const [tab, setTab] = useState<Tab>("search");
  const cached = useMemo(() => readViewCache<{ stats: BrainStats; docs: BrainDoc[] }>(kCacheKey), []);
  const [stats, setStats] = useState<BrainStats | null>(cached?.stats ?? null);
  const [docs, setDocs] = useState<BrainDoc[]>(cached?.docs ?? []);
  const [loadError, setLoadError] = useState("");
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState("all");
  const [sensitivity, setSensitivity] = useState("all");
  const [agentId, setAgentId] = useState("");
  const [roleId, setRoleId] = useState("");
  const [selected, setSelected] = useState<BrainDoc | null>(null);
  const [rehydrated, setRehydrated] = useState<string | null>(null);
  const [way, setWay] = useState<IngestWay>("folder");
  const [folder, setFolder] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const { picker, pickFolder, pickMany } = usePicker();
  const [ingestSensitivity, setIngestSensitivity] = useState("internal");
  const [manualTitle, setManualTitle] = useState("");
  const [manualText, setManualText] = useState("");
  const [manualKind, setManualKind] = useState("contract");
  const [sources, setSources] = useState({
    include_notes: true,
    include_talk: true,
    include_connect: true,
    include_drives: true,
    include_cloud: true,
  });
  const [accessDoc, setAccessDoc] = useState<BrainDoc | null>(null);
  const [accessLevel, setAccessLevel] = useState("internal");
  const [accessRoles, setAccessRoles] = useState<string[]>([]);
  const [accessAgents, setAccessAgents] = useState<string[]>([]);
  const [lastIngest, setLastIngest] = useState("");
  const [rules, setRules] = useState<WatchRule[]>([]);
  const [ruleName, setRuleName] = useState("");
  const [ruleKind, setRuleKind] = useState<string>("folder");
  const [rulePath, setRulePath] = useState("");
  const [ruleInterval, setRuleInterval] = useState(60);
  const [ruleEnrich, setRuleEnrich] = useState(true);
  const [ruleSensitivity, setRuleSensitivity] = useState("internal");
  const [report, setReport] = useState<ComplianceReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [queueBusy, setQueueBusy] = useState(false);
  const [roles, setRoles] = useState<Named[]>([]);
  const [agents, setAgents] = useState<Named[]>([]);
  const [simAgent, setSimAgent] = useState("");
  const [simRole, setSimRole] = useState("");
  const [simDocs, setSimDocs] = useState<BrainDoc[]>([]);

  const search = useCallback(async () => {
    try {
      const query_ = searchQuery(query, kind, sensitivity, agentId, roleId);
      const [list, totals] = await Promise.all([
        api.brainDocsList({ query: { ...query_, limit: 120 } }),
        api.brainStats(),
      ]);
      setDocs(list as BrainDoc[]);
      setStats(totals as BrainStats);
      setLoadError("");
      writeViewCache(kCacheKey, { stats: totals, docs: list });
    } catch (failure) {
      // The warning line says why; the documents shown stay.
      setLoadError(errorText(failure));
    }
  }, [query, kind, sensitivity, agentId, roleId]);
  const loadRules = useCallback(async () => {
    try {
      setRules((await api.brainWatchersList()) as WatchRule[]);
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);
  useEffect(() => {
    void search();
    // The list follows the filters as they change.
  }, [search]);
  useEffect(() => {
    void loadRules();
  }, [loadRules]);
  useEffect(() => {
    void Promise.all([api.rolesList().catch(() => []), api.agentsList().catch(() => [])]).then(
      ([roleList, agentList]) => {
        setRoles(roleList as Named[]);
        setAgents(agentList as Named[]);
      },
    );
  }, []);
  useEffect(() => {
    if (tab !== "scope") return;
    let current = true;
    const query_ = searchQuery("", "all", "all", simAgent, simRole);
    api
      .brainDocsList({ query: { ...query_, limit: 100 } })
      .then((list) => {
        if (current) setSimDocs(list as BrainDoc[]);
      })
      .catch((failure) => toast(errorText(failure)));
    return () => {
      current = false;
    };
  }, [tab, simAgent, simRole, toast]);

  // The list carries the opening of each text; the whole document is fetched when opened.
  const pick = async (doc: BrainDoc) => {
    setSelected(doc);
    setRehydrated(null);
    try {
      const whole = (await api.brainDocGet(doc.id)) as BrainDoc;
      setSelected((shown) => (shown?.id === whole.id ? whole : shown));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const rehydrate = async () => {
    if (!selected) return;
    // The button toggles: a shown rehydrated text goes back to the anonymised one.
    if (rehydrated !== null) {
      setRehydrated(null);
      return;
    }
    try {
      const body = roleId.trim() ? { actor_role_id: roleId.trim() } : {};
      const answer = (await api.brainDocRehydrate(selected.id, { body })) as {
        rehydrated_markdown: string;
        vault_unlocked: boolean;
      };
      setRehydrated(answer.rehydrated_markdown);
      // Only a document that holds tokens needs the vault; one without them is its own text.
      if (!answer.vault_unlocked && selected.pii_tokens_count > 0)
        toast(
          tr(
            "A Vault zárolva van — a kulcspár visszafejtéséhez előbb oldd fel a Vuduvuv Vaultot.",
            "Vault is locked — unlock VO Daduz to rehydrate PII tokens.",
          ),
        );
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const enrich = async () => {
    if (!selected) return;
    try {
      setBusy(true);
      const answer = (await api.brainDocEnrich(selected.id, { body: {} })) as { doc: BrainDoc; engine: string };
      setSelected(answer.doc);
      setRehydrated(null);
      toast(trf("Lokális AI összefoglaló elkészült ({0}).", "Zero-Cloud AI summary appended ({0}).", [answer.engine]));
      await search();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    if (!selected) return;
    try {
      await api.brainDocDelete(selected.id);
      setSelected(null);
      await search();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const openAccess = (doc: BrainDoc) => {
    setAccessDoc(doc);
    setAccessLevel(doc.sensitivity || "internal");
    setAccessRoles([...(doc.allowed_role_ids ?? [])]);
    setAccessAgents([...(doc.allowed_agent_ids ?? [])]);
  };
  const saveAccess = async () => {
    if (!accessDoc) return;
    try {
      const answer = (await api.brainDocAccessPut(accessDoc.id, {
        body: { sensitivity: accessLevel, allowed_role_ids: accessRoles, allowed_agent_ids: accessAgents },
      })) as { doc: BrainDoc };
      setAccessDoc(null);
      setSelected((shown) => (shown?.id === answer.doc.id ? answer.doc : shown));
      toast(tr("Hozzáférés és titkosság mentve", "Document scope saved"));
      await search();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const ingest = async () => {
    // A pasted document needs both its title and its text.
    if (way === "manual" && (!manualTitle.trim() || !manualText.trim())) return;
    try {
      setBusy(true);
      let summary = "";
      if (way === "folder") {
        const targets = ingestTargets(picked, folder);
        if (!targets) return;
        const answer = (await api.brainIngestFolder({
          body: { ...targets, sensitivity: ingestSensitivity },
        })) as { ingested: number; pii_tokens: number; secrets_redacted: number };
        summary = trf(
          "{0} fájl indexelve (PII token: {1}, kitakart titok: {2})",
          "Indexed {0} files ({1} PII tokens, {2} secrets redacted)",
          [answer.ingested, answer.pii_tokens, answer.secrets_redacted],
        );
      } else if (way === "manual") {
        const answer = (await api.brainIngestManual({
          body: {
            source_kind: manualKind,
            title: manualTitle.trim(),
            raw_markdown: manualText.trim(),
            sensitivity: ingestSensitivity,
          },
        })) as { doc: BrainDoc };
        summary = trf(
          "Markdown anonimizálva: {0} PII token, {1} titok eltávolítva",
          "Markdown anonymized: {0} PII tokens, {1} secrets stripped",
          [answer.doc.pii_tokens_count, answer.doc.secrets_redacted_count],
        );
        // Cleared, so that a second click does not store the same document again.
        setManualTitle("");
        setManualText("");
      } else {
        const answer = (await api.brainIngestSources({ body: { ...sources, sensitivity: "internal" } })) as {
          ingested: number;
          pii_tokens: number;
        };
        summary = trf(
          "{0} forrás elem beépítve a Vault agyba ({1} PII token)",
          "Ingested {0} source records into Vault Brain ({1} PII tokens)",
          [answer.ingested, answer.pii_tokens],
        );
      }
      setLastIngest(summary);
      toast(summary);
      await search();
      setTab("search");
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const ingestThroughQueue = async () => {
    const targets = ingestTargets(picked, folder);
    if (!targets) {
      toast(tr("Add meg a forrás mappát a Jorrimund indításához.", "Enter a folder path first."));
      return;
    }
    try {
      setQueueBusy(true);
      const answer = (await api.brainIngestQueue({
        body: {
          ...targets,
          distribution_mode: "own_machines",
          sensitivity: ingestSensitivity,
          execute_now: true,
        },
      })) as { job: QueueJobState };
      let job = answer.job;
      const deadline = Date.now() + kQueueFollowMs;
      while (job.status !== "completed" && job.status !== "failed" && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, kQueuePollMs));
        const jobs = (await api.queueJobsList()) as QueueJobState[];
        job = jobs.find((listed) => listed.id === job.id) ?? job;
      }
      const finished = trf(
        "Jorrimund elosztott indexelés lefutott ({0}/{1} szelet).",
        "Jorrimund distributed indexing completed ({0}/{1} shards).",
        [job.completed_shards, job.total_shards],
      );
      setLastIngest(finished);
      toast(finished);
      await search();
      setTab("search");
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setQueueBusy(false);
    }
  };

  const saveRule = async () => {
    if (!ruleName.trim()) return;
    try {
      await api.brainWatchersUpsert({
        body: {
          name: ruleName,
          source_kind: ruleKind,
          target_path: ruleTargetPath(ruleKind, rulePath, parseIdList(folder)[0] ?? ""),
          interval_minutes: ruleInterval,
          sensitivity: ruleSensitivity,
          auto_enrich: ruleEnrich,
          enabled: true,
        },
      });
      setRuleName("");
      toast(tr("Ütemezett Ysmerwood szabály elmentve.", "Scheduled crawler rule saved."));
      await loadRules();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const runRule = async (rule: WatchRule) => {
    try {
      const answer = (await api.brainWatchersRun(rule.id, { body: {} })) as { status: string; ingested: number };
      toast(
        trf("Ütemezett indexelés kész: {0} elem ({1}).", "Crawler finished: {0} ingested ({1}).", [
          answer.ingested,
          answer.status,
        ]),
      );
      await Promise.all([loadRules(), search()]);
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  // Pausing and enabling sends the rule back whole with `enabled` flipped; a failure says nothing.
  const toggleRule = async (rule: WatchRule) => {
    try {
      await api.brainWatchersUpdate(rule.id, {
        body: {
          name: rule.name,
          source_kind: rule.source_kind,
          target_path: rule.target_path,
          interval_minutes: rule.interval_minutes,
          sensitivity: rule.sensitivity,
          allowed_role_ids: rule.allowed_role_ids ?? [],
          allowed_agent_ids: rule.allowed_agent_ids ?? [],
          auto_enrich: rule.auto_enrich,
          enabled: !rule.enabled,
        },
      });
      await loadRules();
    } catch {
      // left as it was
    }
  };
  const deleteRule = async (rule: WatchRule) => {
    try {
      await api.brainWatchersDelete(rule.id);
      await loadRules();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const loadReport = useCallback(async () => {
    try {
      setReport((await api.brainComplianceReport()) as ComplianceReport);
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);
  useEffect(() => {
    // The report is loaded with the view; a failure leaves the card empty.
    api
      .brainComplianceReport()
      .then((answer) => setReport(answer as ComplianceReport))
      .catch(() => undefined);
  }, []);
  const copyReport = async () => {
    if (!report) return;
    try {
      await navigator.clipboard.writeText(report.markdown_report);
      toast(tr("Audit riport a vágólapra másolva.", "Compliance report copied to clipboard."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const tabs: Array<[Tab, string]> = [
    ["search", `${tr("Keresés", "Search")} (${docs.length})`],
    ["ingest", tr("Betöltés", "Ingest")],
    ["scope", tr("Hozzáférés-szimulátor", "Access simulator")],
    ["crawler", tr("Crawler szabályok", "Crawler rules")],
    ["report", tr("Megfelelőségi riport", "Compliance report")],
  ];

  return (
    <div className="kb-view" data-testid="ysmerwood-view">
      <div className="kb-head">
        <div className="kb-stats" data-testid="kb-stats">
          <span>
            {stats?.total_docs ?? 0} {tr("dokumentum", "documents")}
          </span>
          <span data-testid="kb-stats-bytes">{formatBytes(stats?.total_bytes ?? 0)}</span>
          <span>
            {stats?.total_pii_tokens ?? 0} {tr("PII token", "PII tokens")}
          </span>
          <span>{trf("{0} kitakart titok", "{0} secrets stripped", [stats?.total_secrets_redacted ?? 0])}</span>
          <span className={stats?.vault_unlocked ? "kb-ok" : "kb-warn"}>
            {stats?.vault_unlocked
              ? tr("Vault kulcspár aktív", "Vault Key-Pairs Unlocked")
              : tr("Vault zárolva", "Vault Locked")}
          </span>
        </div>
        <div className="pj-tabs kb-tabs">
          {tabs.map(([id, label]) => (
            <button key={id} data-testid={`kb-tab-${id}`} className={tab === id ? "on" : ""} onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </div>
        {loadError && (
          <div className="kb-warn kb-load-error" data-testid="kb-load-error">
            {loadError}
          </div>
        )}
        {lastIngest && (
          <div className="kb-result" data-testid="kb-ingest-result">
            {lastIngest}
          </div>
        )}
      </div>

      {tab === "search" && (
        <div className="kb-search">
          <div className="pj-row kb-filters">
            <input
              className="pj-input pj-grow"
              data-testid="kb-query"
              placeholder={tr("Keresés a tudásbázisban…", "Search the knowledge base…")}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
            />
            <select
              className="pj-input"
              data-testid="kb-kind"
              aria-label={tr("Forrás", "Source")}
              value={kind}
              onChange={(e) => setKind(e.target.value)}
            >
              <option value="all">{tr("Minden forrás", "All sources")}</option>
              {SOURCE_FILTERS.filter((name) => name !== "all").map((name) => (
                <option key={name} value={name}>
                  {REGISTRY.find((row) => row.id === name)?.passName ?? stateText(name, tr)}
                </option>
              ))}
            </select>
            <select
              className="pj-input"
              data-testid="kb-sensitivity"
              aria-label={tr("Érzékenység", "Sensitivity")}
              value={sensitivity}
              onChange={(e) => setSensitivity(e.target.value)}
            >
              <option value="all">{tr("Minden szint", "All levels")}</option>
              {SENSITIVITIES.map((name) => (
                <option key={name} value={name}>
                  {stateText(name, tr)}
                </option>
              ))}
            </select>
          </div>
          <div className="pj-row kb-scope">
            <span className="kb-scope-label" title={tr("Szűrő, nem jogosultság", "A filter, not a permission")}>
              {tr("Nézet mint (szűrő, nem jogosultság):", "View as (a filter, not a permission):")}
            </span>
            <input
              className="pj-input"
              data-testid="kb-agent"
              placeholder={tr("Agent azonosító", "Agent id")}
              value={agentId}
              onChange={(e) => setAgentId(e.target.value)}
            />
            <input
              className="pj-input"
              data-testid="kb-role"
              placeholder={tr("Szerepkör azonosító", "Role id")}
              value={roleId}
              onChange={(e) => setRoleId(e.target.value)}
            />
            <button
              className="pj-btn"
              data-testid="kb-refresh"
              aria-label={tr("Frissítés", "Refresh")}
              onClick={() => void search()}
            >
              <RefreshCw size={14} />
            </button>
          </div>
          <div className="kb-split">
            <ul className="kb-list" data-testid="kb-results">
              {docs.map((doc) => (
                <li
                  key={doc.id}
                  data-testid="kb-doc"
                  data-title={doc.title}
                  className={selected?.id === doc.id ? "on" : ""}
                  onClick={() => void pick(doc)}
                >
                  <div className="kb-doc-title">
                    <FileSearch size={14} /> {doc.title}
                  </div>
                  <div className="kb-doc-meta">
                    <span className={`kb-level ${doc.sensitivity}`}>{doc.sensitivity}</span>
                    <span>{doc.source_kind}</span>
                    <span>{doc.pii_tokens_count} PII</span>
                    {doc.tags.slice(0, 3).map((tag) => (
                      <span key={tag} className="kb-tag">
                        {tag}
                      </span>
                    ))}
                  </div>
                </li>
              ))}
              {docs.length === 0 && <li className="kb-empty">{tr("Nincs találat.", "No documents.")}</li>}
            </ul>
            <div className="kb-preview" data-testid="kb-preview">
              {selected ? (
                <>
                  <div className="pj-row kb-preview-bar">
                    <strong className="pj-grow">{selected.title}</strong>
                    <span className={`kb-level ${selected.sensitivity}`}>{selected.sensitivity}</span>
                    <button className="pj-btn" data-testid="kb-access" onClick={() => openAccess(selected)}>
                      <Lock size={14} /> {tr("Hozzáférés", "Access")}
                    </button>
                    {selected.source_uri.startsWith("local://") && props.onOpenUriInVarmello && (
                      <button
                        className="pj-btn"
                        data-testid="kb-open-source"
                        title={tr("Megnyitás a fájlkezelőben", "Open in the file commander")}
                        onClick={() => props.onOpenUriInVarmello?.(selected.source_uri)}
                      >
                        <FolderOpen size={14} />
                      </button>
                    )}
                    <button className="pj-btn" data-testid="kb-rehydrate" onClick={() => void rehydrate()}>
                      <ShieldCheck size={14} />{" "}
                      {rehydrated === null
                        ? tr("Visszafejtés helyben", "Rehydrate locally")
                        : tr("Vissza az anonimizálthoz", "Show Anonymized")}
                    </button>
                    <button className="pj-btn" data-testid="kb-enrich" disabled={busy} onClick={() => void enrich()}>
                      <Sparkles size={14} /> {tr("Összefoglaló", "Summarise")}
                    </button>
                    <button className="pj-btn danger" data-testid="kb-delete" onClick={() => void remove()}>
                      <Trash2 size={14} />
                    </button>
                  </div>
                  <div className="kb-source">{selected.source_uri}</div>
                  {rehydrated === null && piiTokens(selected.markdown_anonymized).length > 0 && (
                    <div className="kb-tokens" data-testid="kb-tokens">
                      {piiTokens(selected.markdown_anonymized).length}{" "}
                      {tr("védett PII token a szövegben", "protected PII tokens in the text")}
                    </div>
                  )}
                  {rehydrated !== null && (
                    <div className="kb-rehydrated-note" data-testid="kb-rehydrated">
                      {tr(
                        "Visszafejtett szöveg: csak ezen a gépen látszik.",
                        "Rehydrated text: shown on this machine only.",
                      )}
                    </div>
                  )}
                  <div className="kb-markdown" data-testid="kb-markdown">
                    <MarkdownPreview content={rehydrated ?? selected.markdown_anonymized} />
                  </div>
                </>
              ) : (
                <div className="kb-empty">{tr("Válasszon dokumentumot.", "Pick a document.")}</div>
              )}
            </div>
          </div>
        </div>
      )}

      {tab === "ingest" && (
        <div className="kb-panel">
          <div className="pj-tabs">
            {(
              [
                ["folder", tr("Mappa", "Folder")],
                ["manual", tr("Kézi Markdown", "Manual Markdown")],
                ["sources", tr("Alkalmazás-források", "Application sources")],
              ] as Array<[IngestWay, string]>
            ).map(([id, label]) => (
              <button
                key={id}
                data-testid={`kb-way-${id}`}
                className={way === id ? "on" : ""}
                onClick={() => setWay(id)}
              >
                {label}
              </button>
            ))}
          </div>
          {way === "folder" && (
            <div className="pj-row">
              <input
                className="pj-input pj-grow"
                data-testid="kb-folder"
                placeholder={tr("Mappák, vesszővel elválasztva", "Folders, separated by commas")}
                value={folder}
                onChange={(e) => setFolder(e.target.value)}
              />
              <button
                className="pj-btn"
                data-testid="kb-pick"
                onClick={() =>
                  void pickMany(
                    parseIdList(folder)[0] || "local:///",
                    tr("Fájlok vagy mappák kiválasztása", "Choose files or folders"),
                  ).then((chosen) => chosen.length > 0 && setPicked(chosen))
                }
              >
                <FolderOpen size={14} /> {tr("Tallózás", "Browse")}
              </button>
            </div>
          )}
          {way === "folder" && picked.length > 0 && (
            <div className="pj-row kb-chips" data-testid="kb-picked">
              {picked.map((location) => (
                <span key={location} className="kb-tag" data-testid="kb-picked-chip">
                  {location.split("/").filter(Boolean).at(-1) ?? location}
                  <button
                    aria-label={tr("Eltávolítás", "Remove")}
                    onClick={() => setPicked((all) => all.filter((known) => known !== location))}
                  >
                    ×
                  </button>
                </span>
              ))}
              <button className="pj-btn" data-testid="kb-picked-clear" onClick={() => setPicked([])}>
                {tr("Mind törlése", "Clear all")}
              </button>
            </div>
          )}
          {way === "manual" && (
            <>
              <input
                className="pj-input"
                data-testid="kb-manual-title"
                placeholder={tr("Cím", "Title")}
                value={manualTitle}
                onChange={(e) => setManualTitle(e.target.value)}
              />
              <select
                className="pj-input"
                data-testid="kb-manual-kind"
                value={manualKind}
                onChange={(e) => setManualKind(e.target.value)}
              >
                <option value="contract">{tr("Szerződés", "Contract")}</option>
                <option value="manual">{tr("Kézi jegyzet", "Manual note")}</option>
              </select>
              <textarea
                className="pj-input kb-textarea"
                data-testid="kb-manual-text"
                placeholder="Markdown"
                value={manualText}
                onChange={(e) => setManualText(e.target.value)}
              />
            </>
          )}
          {way === "sources" && (
            <>
              <p className="kb-hint">
                {tr(
                  "Jegyzetek, chat, összekötő-csatornák, kötetek és felhő-kapcsolatok, rekordonként egy dokumentum.",
                  "Notes, chat, connector channels, drives and cloud connections, one document per record.",
                )}
              </p>
              <div className="pj-row kb-sources" data-testid="kb-sources">
                {(
                  [
                    ["include_notes", tr("Jegyzetek (Wendolary)", "Notes (Wendolary)")],
                    ["include_talk", tr("Chat (Murrowen)", "Chat (Murrowen)")],
                    ["include_connect", tr("Összekötők (Draevolinth)", "Connectors (Draevolinth)")],
                    ["include_drives", tr("Meghajtók (Cobrelane)", "Drives (Cobrelane)")],
                    ["include_cloud", tr("Felhő (Astrevina)", "Cloud (Astrevina)")],
                  ] as Array<[keyof typeof sources, string]>
                ).map(([key, label]) => (
                  <label key={key} className="kb-check">
                    <input
                      type="checkbox"
                      data-testid={`kb-source-${key}`}
                      checked={sources[key]}
                      onChange={(e) => setSources((all) => ({ ...all, [key]: e.target.checked }))}
                    />
                    {label}
                  </label>
                ))}
              </div>
            </>
          )}
          <div className="pj-row">
            <select
              className="pj-input"
              data-testid="kb-ingest-sensitivity"
              value={ingestSensitivity}
              onChange={(e) => setIngestSensitivity(e.target.value)}
            >
              {SENSITIVITIES.map((name) => (
                <option key={name} value={name}>
                  {stateText(name, tr)}
                </option>
              ))}
            </select>
            <button
              className="pj-btn primary"
              data-testid="kb-ingest"
              disabled={busy || queueBusy}
              onClick={() => void ingest()}
            >
              <FolderInput size={14} /> {tr("Betöltés", "Ingest")}
            </button>
            {way === "folder" && (
              <button
                className="pj-btn"
                data-testid="kb-ingest-queue"
                disabled={busy || queueBusy}
                onClick={() => void ingestThroughQueue()}
              >
                <Network size={14} /> {tr("Elosztott indexelés (Jorrimund)", "Distributed indexing (Jorrimund)")}
              </button>
            )}
            {way === "folder" && props.onOpenModule && (
              <button className="pj-btn" data-testid="kb-open-queue" onClick={() => props.onOpenModule?.("jorrimund")}>
                {tr("Feladat-sor megnyitása", "Open the job queue")}
              </button>
            )}
          </div>
        </div>
      )}

      {tab === "scope" && (
        <div className="kb-panel" data-testid="kb-simulator">
          <p className="kb-hint">
            {tr(
              "Mit látna egy agent és szerepkör a tudásbázisból. Szűrő, nem jogosultság: név nélkül minden dokumentum látszik.",
              "What an agent and a role would be shown of the knowledge base. A filter, not a permission: without one every document shows.",
            )}
          </p>
          <div className="pj-row">
            <select
              className="pj-input"
              data-testid="kb-sim-agent"
              value={simAgent}
              onChange={(e) => setSimAgent(e.target.value)}
            >
              <option value="">{tr("Bármely agent", "Any agent")}</option>
              {agents.map((agent) => (
                <option key={agent.id} value={agent.id}>
                  {agent.name}
                </option>
              ))}
            </select>
            <select
              className="pj-input"
              data-testid="kb-sim-role"
              value={simRole}
              onChange={(e) => setSimRole(e.target.value)}
            >
              <option value="">{tr("Bármely szerepkör", "Any role")}</option>
              {roles.map((role) => (
                <option key={role.id} value={role.id}>
                  {role.name}
                </option>
              ))}
            </select>
            <span data-testid="kb-sim-count">
              {simDocs.length} {tr("látható dokumentum", "visible documents")}
            </span>
          </div>
          <ul className="kb-list" data-testid="kb-sim-results">
            {simDocs.map((doc) => (
              <li key={doc.id} data-testid="kb-sim-doc" data-title={doc.title}>
                <div className="kb-doc-title">
                  <FileSearch size={14} /> {doc.title}
                </div>
                <div className="kb-doc-meta">
                  <span className={`kb-level ${doc.sensitivity}`}>{doc.sensitivity}</span>
                  <span>{doc.source_kind}</span>
                </div>
              </li>
            ))}
            {simDocs.length === 0 && (
              <li className="kb-empty">{tr("Nincs látható dokumentum.", "No visible documents.")}</li>
            )}
          </ul>
        </div>
      )}

      {tab === "crawler" && (
        <div className="kb-panel">
          <div className="pj-row">
            <input
              className="pj-input"
              data-testid="kb-rule-name"
              placeholder={tr("Szabály neve", "Rule name")}
              value={ruleName}
              onChange={(e) => setRuleName(e.target.value)}
            />
            <select
              className="pj-input"
              data-testid="kb-rule-kind"
              value={ruleKind}
              onChange={(e) => setRuleKind(e.target.value)}
            >
              {WATCH_KINDS.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            <input
              className="pj-input pj-grow"
              data-testid="kb-rule-path"
              placeholder={tr("Mappa", "Folder")}
              value={rulePath}
              onChange={(e) => setRulePath(e.target.value)}
            />
            <button
              className="pj-btn"
              title={tr("Mappa kiválasztása", "Choose a folder")}
              onClick={() =>
                void pickFolder(rulePath.trim() || "local:///", tr("Figyelt mappa", "Watched folder")).then(
                  (chosen) => chosen && setRulePath(chosen),
                )
              }
            >
              <FolderOpen size={14} />
            </button>
            <select
              className="pj-input"
              data-testid="kb-rule-interval"
              value={ruleInterval}
              onChange={(e) => setRuleInterval(Number(e.target.value))}
            >
              {WATCH_INTERVALS.map((minutes) => (
                <option key={minutes} value={minutes}>
                  {trf("{0} perc", "{0} min", [minutes])}
                </option>
              ))}
            </select>
            <select
              className="pj-input"
              data-testid="kb-rule-sensitivity"
              value={ruleSensitivity}
              onChange={(e) => setRuleSensitivity(e.target.value)}
            >
              {SENSITIVITIES.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
            <label className="kb-check">
              <input type="checkbox" checked={ruleEnrich} onChange={(e) => setRuleEnrich(e.target.checked)} />
              {tr("Összefoglaló", "Summaries")}
            </label>
            <button className="pj-btn primary" data-testid="kb-rule-save" onClick={() => void saveRule()}>
              {tr("Mentés", "Save")}
            </button>
          </div>
          <ul className="kb-rules" data-testid="kb-rules">
            {rules.map((rule) => (
              <li key={rule.id} data-testid="kb-rule" data-name={rule.name}>
                <strong>{rule.name}</strong>
                <span>{rule.source_kind}</span>
                <span>{trf("{0} perc", "{0} min", [rule.interval_minutes])}</span>
                <span className={rule.enabled ? "kb-ok" : "kb-warn"} data-testid="kb-rule-enabled">
                  {rule.enabled ? tr("Aktív", "Enabled") : tr("Szünetel", "Paused")}
                </span>
                <span className="kb-path" data-testid="kb-rule-target">
                  {rule.target_path || tr("Belső / Felhő források", "Internal / Cloud sources")}
                </span>
                <span className={runFailed(rule) ? "kb-warn" : ""} data-testid="kb-rule-status">
                  {rule.last_run_ms > 0
                    ? trf("Utolsó futás: {0} ({1} elem)", "Last run: {0} ({1} items)", [
                        new Date(rule.last_run_ms).toLocaleString(bcp47),
                        rule.last_ingested_count,
                      ])
                    : tr("Még nem futott", "Never run yet")}
                </span>
                <button className="pj-btn" data-testid="kb-rule-run" onClick={() => void runRule(rule)}>
                  <Play size={14} />
                </button>
                <button
                  className="pj-btn"
                  data-testid="kb-rule-toggle"
                  title={rule.enabled ? tr("Szüneteltetés", "Pause") : tr("Engedélyezés", "Enable")}
                  onClick={() => void toggleRule(rule)}
                >
                  {rule.enabled ? <Pause size={14} /> : <Play size={14} />}
                </button>
                <button className="pj-btn danger" onClick={() => void deleteRule(rule)}>
                  <Trash2 size={14} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}

      {accessDoc && (
        <Modal
          title={trf("Hozzáférés: {0}", "Access: {0}", [accessDoc.title])}
          testId="kb-access-dialog"
          onClose={() => setAccessDoc(null)}
          footer={
            <>
              <button type="button" onClick={() => setAccessDoc(null)}>
                {tr("Mégse", "Cancel")}
              </button>
              <button type="button" className="primary" data-testid="kb-access-save" onClick={() => void saveAccess()}>
                {tr("Mentés", "Save")}
              </button>
            </>
          }
        >
          <label className="fc-field">
            {tr("Titkossági szint", "Sensitivity")}
            <select
              data-testid="kb-access-sensitivity"
              value={accessLevel}
              onChange={(e) => setAccessLevel(e.target.value)}
            >
              {SENSITIVITIES.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          {roles.length > 0 && (
            <fieldset className="kb-ticks" data-testid="kb-access-roles">
              <legend>{tr("Szerepkörök", "Roles")}</legend>
              {roles.map((role) => (
                <label key={role.id} className="kb-check">
                  <input
                    type="checkbox"
                    checked={accessRoles.includes(role.id)}
                    onChange={() => setAccessRoles((ids) => toggleId(ids, role.id))}
                  />
                  {role.name}
                </label>
              ))}
            </fieldset>
          )}
          {agents.length > 0 && (
            <fieldset className="kb-ticks" data-testid="kb-access-agents">
              <legend>{tr("Agentek", "Agents")}</legend>
              {agents.map((agent) => (
                <label key={agent.id} className="kb-check">
                  <input
                    type="checkbox"
                    checked={accessAgents.includes(agent.id)}
                    onChange={() => setAccessAgents((ids) => toggleId(ids, agent.id))}
                  />
                  {agent.name}
                </label>
              ))}
            </fieldset>
          )}
        </Modal>
      )}

      {tab === "report" && (
        <div className="kb-panel" data-testid="kb-panel-report">
          <div className="pj-row">
            <button className="pj-btn primary" data-testid="kb-report-load" onClick={() => void loadReport()}>
              <ShieldCheck size={14} /> {tr("Riport készítése", "Build the report")}
            </button>
            {report && (
              <>
                <button className="pj-btn" data-testid="kb-report-copy" onClick={() => void copyReport()}>
                  <Copy size={14} /> {tr("Másolás", "Copy")}
                </button>
                <SaveActionButton
                  fileName={reportFileName(report.generated_at_ms)}
                  onToast={toast}
                  onSave={(dir, fileName, overwrite) =>
                    saveFileToFolder({
                      destDir: dir ?? undefined,
                      fileName,
                      overwrite,
                      contentText: report.markdown_report,
                      defaultSubdir: "Quendrial-Brain",
                      fallbackMime: "text/markdown; charset=utf-8",
                    })
                  }
                />
              </>
            )}
          </div>
          {report && (
            <div className="kb-report-tiles" data-testid="kb-report-tiles">
              <div className="kb-tile" data-testid="kb-report-audit">
                <strong className={report.audit_chain_valid ? "kb-ok" : "kb-warn"}>
                  {report.audit_chain_valid ? tr("Ép & Hiteles", "Valid") : tr("Hiba!", "Broken")}
                </strong>
                <span>{trf("{0} bejegyzés", "{0} entries", [report.audit_total_entries])}</span>
              </div>
              <div className="kb-tile" data-testid="kb-report-safety">
                <strong>
                  3-2-1: {report.safety_green_files} / {report.safety_total_files}
                </strong>
                <span>
                  {trf("Red: {0} · Enklávék: {1}", "Red: {0} · Enclaves: {1}", [
                    report.safety_red_files,
                    report.enclaves_count,
                  ])}
                </span>
              </div>
              <div className="kb-tile" data-testid="kb-report-network">
                <strong>{report.network_mode}</strong>
                <span className="kb-digest" data-testid="kb-report-digest">
                  BLAKE3 {report.report_blake3.slice(0, 16)}
                </span>
              </div>
            </div>
          )}
          {report && (
            <div className="kb-markdown" data-testid="kb-report">
              <MarkdownPreview content={report.markdown_report} />
            </div>
          )}
        </div>
      )}
      {picker}
    </div>
  );
}
