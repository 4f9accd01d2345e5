// The multi-rename dialog: one rule for many files, its live preview from the service, apply,
// and the undo snapshots of earlier runs.
import { codeLabel, knownCodes } from "./labels";
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatDateTime } from "../../helpers/format";
import { applyToken, kDefaultMask, kMaskTokens, numberOr, padWidth } from "./rename-rules";
import { lastSegment } from "./pane-rules";
import { Modal } from "../../components/Modal";
import { errorText } from "../../components/error-text";
import { LabelledSelect } from "../../components/LabelledSelect";
import { Checkbox } from "../../components/Checkbox";
import { LabelledTextInput } from "../../components/LabelledText";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { StatusNotes } from "../../components/StatusNotes";
import { useBusyAction } from "../../components/useBusyAction";
import { useLiveLoad } from "../../components/useLiveLoad";
import { useAnswerOrder } from "../../components/answer-order";

interface PreviewItem {
  source_uri: string;
  old_name: string;
  new_name: string;
  changed: boolean;
  conflict?: string | null;
  exif_date?: string | null;
  exif_model?: string | null;
}

interface Preview {
  items: PreviewItem[];
  changed_count: number;
  conflict_count: number;
}

interface Snapshot {
  id: number | string;
  created_at_ms: number;
  count: number;
  entries: Array<{ old_path: string }>;
}

export default function MultiRenameDialog({
  uris,
  onClose,
  onRenamed,
}: {
  uris: string[];
  onClose: () => void;
  onRenamed: () => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const [tab, setTab] = useState<"rule" | "undo">("rule");
  const [mask, setMask] = useState(kDefaultMask);
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [start, setStart] = useState("1");
  const [step, setStep] = useState("1");
  const [pad, setPad] = useState("3");
  const [caseMode, setCaseMode] = useState("unchanged");
  const [stripAccents, setStripAccents] = useState(false);
  const [preview, setPreview] = useState<Preview | null>(null);
  // The rule the shown preview was made for: a rename runs only on a rule the user has seen.
  const [previewedRule, setPreviewedRule] = useState<string | null>(null);
  const [snapshots, setSnapshots] = useState<Snapshot[]>([]);
  const { busy, error, setError, run } = useBusyAction();
  const [status, setStatus] = useState<string | null>(null);
  const rule = {
    uris,
    mask,
    find,
    replace,
    case_sensitive: caseSensitive,
    counter_start: numberOr(start, 0),
    counter_step: numberOr(step, 1),
    counter_pad: padWidth(pad),
    case_mode: caseMode,
    strip_accents: stripAccents,
  };
  const ruleText = JSON.stringify(rule);
  useLiveLoad(
    ruleText,
    () => api.opsRenamePreview({ body: JSON.parse(ruleText) }),
    (answer: Preview) => {
      setPreview(answer);
      setPreviewedRule(ruleText);
      setError(null);
    },
    (failure) => setError(errorText(failure)),
  );
  // The snapshots are read at start and after each rename or undo; a read that answers after a
  // later one is dropped, so an undone snapshot never comes back.
  const snapshotOrder = useAnswerOrder();
  const loadSnapshots = useCallback(() => {
    const asked = snapshotOrder();
    void api
      .opsRenameSnapshots()
      .then((answer) => {
        if (!asked.show()) return;
        setSnapshots(Array.isArray(answer) ? answer : Array.isArray(answer?.snapshots) ? answer.snapshots : []);
      })
      .catch(() => {});
  }, [snapshotOrder]);
  useEffect(loadSnapshots, [loadSnapshots]);

  // A rename or an undo changes the names on disk: the snapshots and the panes are read again.
  // The line of the one before goes as it starts, so a failure never stands beside an earlier
  // "Renamed" as if this one had worked.
  const apply = () =>
    run(async () => {
      setStatus(null);
      const answer = await api.opsRenameApply({ body: rule });
      setStatus(
        trf(
          "Átnevezve: {0} fájl (Snapshot #{1} mentve a Visszavonás fülön)",
          "Renamed {0} files (Snapshot #{1} saved for 1-click Undo)",
          [answer?.count ?? 0, answer?.id ?? ""],
        ),
      );
      loadSnapshots();
      onRenamed();
    });
  const undo = (snapshot: Snapshot) =>
    run(async () => {
      setStatus(null);
      const answer = await api.opsRenameUndo(snapshot.id);
      setStatus(
        trf("Visszaállítva: {0} fájl (Snapshot #{1})", "Reverted {0} files (Snapshot #{1})", [
          answer?.reverted ?? 0,
          snapshot.id,
        ]),
      );
      // the service has deleted the undone snapshot: it goes from the list at once, so a list
      // that cannot be read again does not offer it for a second undo
      setSnapshots((list) => list.filter((item) => item.id !== snapshot.id));
      loadSnapshots();
      onRenamed();
    });
  const canApply =
    preview !== null &&
    previewedRule === ruleText &&
    preview.changed_count > 0 &&
    preview.conflict_count === 0 &&
    !busy;

  // The rule's text fields: the mask, find and replace, and the counter's start, step and digits.
  const ruleFields: Array<{
    label: string;
    value: string;
    onValue: (text: string) => void;
    testId?: string;
    size?: number;
  }> = [
    { label: tr("Maszk", "Mask"), value: mask, onValue: setMask, testId: "rename-mask" },
    { label: tr("Keresés", "Find"), value: find, onValue: setFind, testId: "rename-find" },
    { label: tr("Csere", "Replace"), value: replace, onValue: setReplace, testId: "rename-replace" },
    { label: tr("Kezdő", "Start"), value: start, onValue: setStart, size: 4 },
    { label: tr("Lépés", "Step"), value: step, onValue: setStep, size: 4 },
    { label: tr("Jegyek", "Digits"), value: pad, onValue: setPad, size: 2 },
  ];
  return (
    <Modal
      title={
        <>
          {tr("Csoportos átnevezés", "Multi-rename")}{" "}
          <small className="fc-muted">
            {uris.length} {tr("elem", "items")}
          </small>
        </>
      }
      testId="dialog-multirename"
      busy={busy}
      onClose={onClose}
      wide
      footer={
        tab === "rule" ? (
          <button
            type="button"
            className="primary"
            data-testid="rename-apply"
            disabled={!canApply}
            onClick={() => void apply()}
          >
            {trf("Átnevezés indítása ({0} fájl)", "Apply Rename ({0})", [preview?.changed_count ?? 0])}
          </button>
        ) : undefined
      }
    >
      <div className="fc-tabs-inline">
        <ChoiceButtons
          choices={[
            { id: "rule", label: tr("Szabály", "Rule") },
            {
              id: "undo",
              label: trf("Snapshot Visszavonás ({0})", "Undo Snapshots ({0})", [snapshots.length]),
              testId: "rename-tab-undo",
            },
          ]}
          value={tab}
          onChange={setTab}
        />
      </div>
      <StatusNotes error={error} status={status} testIdPrefix="rename" />
      {tab === "rule" ? (
        <>
          <div className="fc-grid-form">
            {ruleFields.map((field) => (
              <LabelledTextInput key={field.label} {...field} />
            ))}
            <LabelledSelect
              label={tr("Kis/nagybetű", "Case")}
              value={caseMode}
              testId="rename-case"
              onChange={setCaseMode}
              options={knownCodes("case").map((value) => ({ value, label: codeLabel("case", value, tr) }))}
            />
          </div>
          <div className="fc-chips">
            {kMaskTokens.map((token) => (
              <button
                key={token}
                type="button"
                data-testid={`token-${token}`}
                onClick={() => setMask((current) => applyToken(current, token))}
              >
                {token}
              </button>
            ))}
            <button type="button" onClick={() => setMask("[EXIF_DATE]_[N].[E]")}>
              {tr("EXIF Fotó minta", "EXIF Photo preset")}
            </button>
            <Checkbox checked={caseSensitive} onChange={setCaseSensitive} label="Aa" />
            <Checkbox checked={stripAccents} onChange={setStripAccents} label="á → a" />
          </div>
          <table className="fc-table" data-testid="rename-preview">
            <tbody>
              {(preview?.items ?? []).map((item) => (
                <tr key={item.source_uri} data-old={item.old_name} data-new={item.new_name}>
                  <td>{item.old_name}</td>
                  <td className={item.conflict ? "conflict" : item.changed ? "changed" : ""}>{item.new_name}</td>
                  <td>{[item.exif_date, item.exif_model].filter(Boolean).join(" · ") || "—"}</td>
                  <td>
                    {item.conflict
                      ? item.conflict
                      : item.changed
                        ? tr("Módosul", "Will change")
                        : tr("Változatlan", "Unchanged")}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : snapshots.length === 0 ? (
        <p className="fc-muted">
          {tr("Még nincs mentett Multi-Rename Snapshot.", "No saved Multi-Rename snapshots yet.")}
        </p>
      ) : (
        <ul className="fc-snapshots">
          {snapshots.map((snapshot) => (
            <li key={snapshot.id}>
              Snapshot #{snapshot.id} · {formatDateTime(snapshot.created_at_ms, bcp47)} · {snapshot.count}{" "}
              {tr("fájl", "files")} ·{" "}
              {(snapshot.entries ?? [])
                .slice(0, 2)
                .map((entry) => lastSegment(entry.old_path))
                .join(", ")}
              {snapshot.count > 2 ? "…" : ""}
              <button type="button" data-testid="rename-undo" disabled={busy} onClick={() => void undo(snapshot)}>
                {tr("Visszavonás", "Undo")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
