// The folder compare dialog: compare the panes' folders and sync them by a per-file plan, diff
// two files as text or hex, and find duplicates under the left folder.
import { isEnter } from "../../helpers/keyboard";
import { useBusyAction } from "../../components/useBusyAction";
import { useAnswerOrder } from "../../components/answer-order";
import { errorText } from "../../components/error-text";
import { codeLabel, knownCodes } from "./labels";
import { useCallback, useEffect, useMemo, useState } from "react";
import { Trash2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import {
  badgeOf,
  buildPlan,
  diffable,
  hexOffset,
  nextAction,
  planTotals,
  selectedRelPaths,
  type CompareItem,
  type Preset,
  type SyncAction,
} from "./compare-rules";
import { Modal } from "../../components/Modal";
import { Select } from "../../components/Select";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { StatusNotes } from "../../components/StatusNotes";

interface CompareResult {
  items: CompareItem[];
  summary: { only_left: number; only_right: number; different: number; equal: number };
}

interface FileDiff {
  left_name: string;
  right_name: string;
  left_size: number;
  right_size: number;
  identical: boolean;
  is_binary: boolean;
  text_lines: Array<{ kind: string; left_line?: number | null; right_line?: number | null; text: string }>;
  hex_rows: Array<{ offset: number; left_hex: string; right_hex: string; differs: boolean }>;
}

interface Duplicates {
  scanned_files: number;
  total_groups: number;
  total_wasted_bytes: number;
  groups: Array<{ blake3: string; size: number; wasted_bytes: number; files: Array<{ uri: string; path: string }> }>;
}

type ListFilter = "diff" | "equal" | "lr" | "rl" | "all";

export default function CompareDialog({
  leftUri,
  rightUri,
  leftSelected,
  rightSelected,
  showHidden,
  onClose,
  onReload,
}: {
  leftUri: string;
  rightUri: string;
  leftSelected: string[];
  rightSelected: string[];
  showHidden: boolean;
  onClose: () => void;
  onReload: () => void;
}) {
  const { tr, trf } = useI18n();
  const [tab, setTab] = useState<"dirs" | "files" | "duplicates">(
    leftSelected.length === 1 && rightSelected.length === 1 ? "files" : "dirs",
  );
  const [mode, setMode] = useState("metadata");
  const [recursive, setRecursive] = useState(true);
  const [ignoreDate, setIgnoreDate] = useState(false);
  const [selectedOnly, setSelectedOnly] = useState(false);
  const [pattern, setPattern] = useState("*");
  const [listFilter, setListFilter] = useState<ListFilter>("diff");
  const [preset, setPreset] = useState<Preset>("bidirectional");
  const [verify, setVerify] = useState(true);
  const [result, setResult] = useState<CompareResult | null>(null);
  const [plan, setPlan] = useState<Map<string, SyncAction>>(new Map());
  const [leftFile, setLeftFile] = useState(leftSelected[0] ?? "");
  const [rightFile, setRightFile] = useState(rightSelected[0] ?? "");
  const [hex, setHex] = useState(false);
  const [diff, setDiff] = useState<FileDiff | null>(null);
  const [dupes, setDupes] = useState<Duplicates | null>(null);
  const [error, setError] = useState<string | null>(null);
  // One request of the dialog at a time (a comparison, a sync, a scan, a removal): a second press
  // while one runs sends nothing, so a double click never syncs twice.
  const { busy, run } = useBusyAction(setError);
  const [status, setStatus] = useState<string | null>(null);
  const relPaths = useMemo(
    () => selectedRelPaths(leftUri, rightUri, leftSelected, rightSelected),
    [leftUri, rightUri, leftSelected, rightSelected],
  );

  const call = useCallback(
    async <T,>(work: () => Promise<T>): Promise<T | null> => {
      let answer: T | null = null;
      const done = await run(async () => {
        setError(null);
        answer = await work();
      });
      return done ? answer : null;
    },
    [run],
  );

  const compare = useCallback(async () => {
    const answer = await call(
      () =>
        api.opsCompareDirs({
          body: {
            left_uri: leftUri,
            right_uri: rightUri,
            mode,
            recursive,
            show_hidden: showHidden,
            pattern: pattern.trim() || undefined,
            ignore_date: ignoreDate,
            selected_rel_paths: selectedOnly && relPaths.length > 0 ? relPaths : undefined,
          },
        }) as Promise<CompareResult>,
    );
    if (answer) {
      setResult(answer);
      setPlan(buildPlan(answer.items ?? [], preset));
    }
  }, [call, leftUri, rightUri, mode, recursive, showHidden, pattern, ignoreDate, selectedOnly, relPaths, preset]);

  // The folders tab compares as soon as it shows without a result (again after a failure).
  useEffect(() => {
    if (tab === "dirs" && result === null && !busy) void compare();
  }, [tab]); // eslint-disable-line react-hooks/exhaustive-deps

  // The files' diff follows the names as they are typed: only the newest diff asked for is shown,
  // a slower one of names typed before it is dropped.
  const diffOrder = useAnswerOrder();
  const runDiff = useCallback(async () => {
    const asked = diffOrder();
    setError(null);
    try {
      const answer = (await api.opsCompareFiles({
        body: { left_uri: leftFile, right_uri: rightFile, force_hex: hex },
      })) as FileDiff;
      if (asked.newest()) setDiff(answer);
    } catch (failure) {
      if (asked.newest()) setError(errorText(failure));
    }
  }, [diffOrder, leftFile, rightFile, hex]);
  useEffect(() => {
    if (tab === "files" && leftFile !== "" && rightFile !== "") void runDiff();
  }, [tab, leftFile, rightFile, runDiff]);

  const choosePreset = (next: Preset) => {
    setPreset(next);
    if (result) setPlan(buildPlan(result.items ?? [], next));
  };
  const cycle = (item: CompareItem) => {
    setPlan((current) => {
      const next = new Map(current);
      const action = nextAction(item.status, current.get(item.rel_path) ?? null);
      if (action) next.set(item.rel_path, action);
      else next.delete(item.rel_path);
      return next;
    });
  };
  const items = result?.items ?? [];
  const totals = planTotals(items, plan);
  const planSize = totals.leftToRight + totals.rightToLeft + totals.deletes;
  const shown = items
    .filter((item) => {
      switch (listFilter) {
        case "lr":
          return plan.get(item.rel_path) === "left_to_right";
        case "rl":
          return plan.get(item.rel_path) === "right_to_left";
        case "diff":
          return item.status !== "equal";
        case "equal":
          return item.status === "equal";
        default:
          return true;
      }
    })
    .slice(0, 400);
  const execute = async () => {
    const actions = [...plan].map(([rel_path, direction]) => ({ rel_path, direction }));
    // the line of an earlier sync goes as this one starts: a failure never stands beside it
    const answer = await call(() => {
      setStatus(null);
      return api.opsSyncExecute({
        body: { left_uri: leftUri, right_uri: rightUri, verify_after_copy: verify, actions },
      });
    });
    if (answer) {
      setStatus(
        trf(
          "Szinkron elindítva ({0} feladat, {1} törlés) a folytatható Brisquell motorral.",
          "Synchronization started ({0} jobs, {1} deletes) with Brisquell.",
          [Array.isArray(answer.jobs) ? answer.jobs.length : 0, answer.deleted_count ?? 0],
        ),
      );
      // deletions the service could not make are no part of the count: each is named with its reason
      const failed: Array<{ rel_path: string; error: string }> = Array.isArray(answer.failed_deletes)
        ? answer.failed_deletes
        : [];
      if (failed.length > 0) {
        setError(
          trf("{0} törlés nem sikerült: {1}", "{0} deletion(s) failed: {1}", [
            failed.length,
            failed.map((item) => `${item.rel_path} (${item.error})`).join("; "),
          ]),
        );
      }
      onReload();
    }
  };
  const scanDupes = async () => {
    const answer = await call(
      () =>
        api.opsCompareDuplicates({
          body: { root_uri: leftUri, min_size: 1, show_hidden: showHidden },
        }) as Promise<Duplicates>,
    );
    if (answer) setDupes(answer);
  };

  return (
    <Modal
      title={tr("Mappák összehasonlítása", "Folder compare")}
      testId="dialog-compare"
      busy={busy}
      onClose={onClose}
      wide
      footer={
        tab === "dirs" ? (
          <>
            <span className="fc-muted" data-testid="compare-totals">
              {planSize === 0
                ? tr("Nincs kijelölt szinkronművelet", "No sync actions queued")
                : trf("Terv: {0} A→B, {1} B→A, {2} törlés · {3}", "Plan: {0} A→B, {1} B→A, {2} delete · {3}", [
                    totals.leftToRight,
                    totals.rightToLeft,
                    totals.deletes,
                    formatBytes(totals.bytes),
                  ])}
            </span>
            <Checkbox checked={verify} onChange={setVerify} label="BLAKE3" />
            <button
              type="button"
              className="primary"
              data-testid="compare-execute"
              disabled={planSize === 0 || busy}
              onClick={() => void execute()}
            >
              {trf("Szinkronizálás indítása ({0})", "Synchronize Now ({0})", [planSize])}
            </button>
          </>
        ) : undefined
      }
    >
      <div className="fc-tabs-inline">
        <ChoiceButtons
          choices={[
            { id: "dirs", label: tr("Mappák", "Folders") },
            { id: "files", label: tr("Fájlok", "Files"), testId: "compare-tab-files" },
            { id: "duplicates", label: tr("Duplikátumok", "Duplicates") },
          ]}
          value={tab}
          onChange={setTab}
        />
      </div>
      <StatusNotes error={error} status={status} testIdPrefix="compare" />
      {tab === "dirs" && (
        <>
          <p className="fc-muted">
            A: {leftUri} · B: {rightUri}
          </p>
          <div className="fc-chips">
            <Select
              value={mode}
              aria-label={tr("Összehasonlítás módja", "Comparison mode")}
              title={tr("Összehasonlítás módja", "Comparison mode")}
              onChange={setMode}
              options={knownCodes("compare_mode").map((value) => ({
                value,
                label: codeLabel("compare_mode", value, tr),
              }))}
            />
            <Checkbox checked={recursive} onChange={setRecursive} label={tr("Almappák", "Recursive")} />
            <Checkbox checked={ignoreDate} onChange={setIgnoreDate} label={tr("Dátum nélkül", "Ignore date")} />
            {relPaths.length > 0 && (
              <Checkbox
                checked={selectedOnly}
                onChange={setSelectedOnly}
                label={trf("Csak kijelöltek ({0})", "Selected ({0})", [relPaths.length])}
              />
            )}
            <TextInput
              value={pattern}
              onValue={setPattern}
              size={10}
              testId="compare-pattern"
              aria-label={tr("Névminta", "Name pattern")}
              title={tr("Névminta", "Name pattern")}
              onKeyDown={(event) => {
                // Enter in the pattern compares again; it must not start the synchronisation
                if (isEnter(event)) {
                  event.preventDefault();
                  if (!busy) void compare();
                }
              }}
            />
            <Select
              value={preset}
              testId="compare-preset"
              aria-label={tr("Szinkron iránya", "Sync direction")}
              title={tr("Szinkron iránya", "Sync direction")}
              onChange={(value) => choosePreset(value as Preset)}
              options={[
                { value: "bidirectional", label: "A ⇄ B" },
                { value: "mirror_lr", label: tr("A → B (tükrözés)", "A → B (mirror)") },
                { value: "only_lr", label: "A → B" },
                { value: "only_rl", label: "B → A" },
              ]}
            />
            <button type="button" data-testid="compare-run" disabled={busy} onClick={() => void compare()}>
              {tr("Összehasonlítás", "Compare")}
            </button>
          </div>
          {result && (
            <div className="fc-chips">
              <ChoiceButtons
                choices={(
                  [
                    ["lr", "→", totals.leftToRight],
                    ["rl", "←", totals.rightToLeft],
                    [
                      "diff",
                      "≠",
                      (result.summary?.only_left ?? 0) +
                        (result.summary?.only_right ?? 0) +
                        (result.summary?.different ?? 0),
                    ],
                    ["equal", "=", result.summary?.equal ?? 0],
                    ["all", tr("Mind", "All"), items.length],
                  ] as Array<[ListFilter, string, number]>
                ).map(([id, label, count]) => ({ id, label: `${label} (${count})` }))}
                value={listFilter}
                onChange={setListFilter}
              />
            </div>
          )}
          <table className="fc-table" data-testid="compare-table">
            <tbody>
              {shown.map((item) => {
                const action = plan.get(item.rel_path) ?? null;
                const actionable = !item.is_dir && item.status !== "equal";
                return (
                  <tr key={item.rel_path} data-path={item.rel_path} data-status={item.status}>
                    <td>
                      {actionable ? (
                        <button
                          type="button"
                          className="fc-badge"
                          data-testid="compare-badge"
                          onClick={() => cycle(item)}
                        >
                          {badgeOf(action)}
                        </button>
                      ) : (
                        "—"
                      )}
                    </td>
                    <td>{item.rel_path}</td>
                    <td className="fc-words">
                      {typeof item.left_size === "number" ? formatBytes(item.left_size) : ""}
                    </td>
                    <td className="fc-words">{codeLabel("compare_status", item.status, tr)}</td>
                    <td className="fc-words">
                      {typeof item.right_size === "number" ? formatBytes(item.right_size) : ""}
                    </td>
                    <td className="fc-words">
                      {diffable(item) && (
                        <button
                          type="button"
                          onClick={() => {
                            setLeftFile(item.left_uri ?? "");
                            setRightFile(item.right_uri ?? "");
                            setTab("files");
                          }}
                        >
                          Diff
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </>
      )}
      {tab === "files" && (
        <>
          <div className="fc-chips">
            <TextInput value={leftFile} onValue={setLeftFile} testId="compare-left-file" />
            <TextInput value={rightFile} onValue={setRightFile} testId="compare-right-file" />
            <Checkbox checked={hex} onChange={setHex} label="Hex Diff" />
            <button
              type="button"
              data-testid="compare-diff-run"
              disabled={busy || leftFile.trim() === "" || rightFile.trim() === ""}
              onClick={() => void runDiff()}
            >
              Diff
            </button>
          </div>
          {diff && (
            <>
              <p data-testid="compare-diff-head">
                {diff.left_name} ({formatBytes(diff.left_size)}) vs {diff.right_name} ({formatBytes(diff.right_size)}) ·{" "}
                {diff.identical
                  ? tr("✅ Azonos BLAKE3", "✅ Identical BLAKE3")
                  : tr("⚠️ Eltérő tartalom", "⚠️ Different content")}
              </p>
              {diff.is_binary || hex ? (
                <table className="fc-table fc-mono">
                  <tbody>
                    {(diff.hex_rows ?? []).map((row) => (
                      <tr key={row.offset} className={row.differs ? "differs" : ""}>
                        <td>{hexOffset(row.offset)}</td>
                        <td>{row.left_hex}</td>
                        <td>{row.right_hex}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ) : (
                <pre className="fc-pre fc-diff" data-testid="compare-diff">
                  {(diff.text_lines ?? []).map((line, index) => (
                    <div key={index} className={`diff-${line.kind}`}>
                      {String(line.left_line ?? "").padStart(4)} {String(line.right_line ?? "").padStart(4)}{" "}
                      {line.kind === "add" ? "+" : line.kind === "del" ? "-" : " "} {line.text}
                    </div>
                  ))}
                </pre>
              )}
            </>
          )}
        </>
      )}
      {tab === "duplicates" && (
        <>
          <button type="button" className="primary" disabled={busy} onClick={() => void scanDupes()}>
            {tr("Duplikátumok keresése", "Scan Duplicates")}
          </button>
          {dupes && (
            <>
              <p>
                {dupes.scanned_files} {tr("fájl átvizsgálva", "files scanned")} · {dupes.total_groups}{" "}
                {tr("ismétlődő csoport", "duplicate groups")} · {tr("Visszanyerhető hely:", "Recoverable space:")}{" "}
                {formatBytes(dupes.total_wasted_bytes)}
              </p>
              {dupes.groups.map((group) => (
                <div key={group.blake3} className="fc-card">
                  <strong>{group.blake3.slice(0, 16)}…</strong> {group.files.length}× {formatBytes(group.size)} ·{" "}
                  {tr("pazarlás:", "wasted:")} {formatBytes(group.wasted_bytes)}
                  <ul>
                    {group.files.map((file, index) => (
                      <li key={file.uri}>
                        {file.path}{" "}
                        {index > 0 && (
                          <button
                            type="button"
                            className="danger"
                            // a press while another request runs would be dropped: it waits
                            disabled={busy}
                            onClick={() =>
                              void call(() => api.vfsDelete({ body: { uris: [file.uri] } })).then((ok) => {
                                if (ok !== null) {
                                  void scanDupes();
                                  onReload();
                                }
                              })
                            }
                          >
                            <Trash2 size={13} />
                          </button>
                        )}
                      </li>
                    ))}
                  </ul>
                </div>
              ))}
            </>
          )}
        </>
      )}
    </Modal>
  );
}
