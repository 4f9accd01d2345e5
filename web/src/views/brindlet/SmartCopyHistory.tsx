// The smart copy's history: finished transfers, filtered, with their outcome.
import { NamedIconButton } from "./NamedIconButton";
import { codeLabel } from "../commander/labels";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/transfers";
import { Trash2 } from "lucide-react";
import { TRANSFER_AUDIT_LIMIT } from "../../shell/transfer-services";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { downloadWithToken } from "../commander/downloads";
import { jobStateLabel } from "../commander/transfer-rules";
import type { SmartCopyModel } from "./useSmartCopy";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { ReadFailure } from "../../components/ReadFailure";

export function HistoryView({ model }: { model: SmartCopyModel }) {
  const { tr, trf } = model;
  const historyRows = (model.history ?? []).filter((entry) => {
    const s = entry.status ?? "";
    const passes =
      model.historyFilter === "all" ||
      (model.historyFilter === "completed" && s === "completed") ||
      (model.historyFilter === "failed" && (s === "completed_with_errors" || (entry.failed_files ?? 0) > 0)) ||
      (model.historyFilter === "deleted_cancelled" && (s === "deleted" || s === "cancelled")) ||
      ((model.historyFilter === "copy" || model.historyFilter === "move") && entry.mode === model.historyFilter);
    const needle = model.historySearch.trim().toLowerCase();
    const text = [
      entry.label,
      entry.source_summary,
      entry.dest_summary,
      entry.device_name,
      entry.actor_sub,
      entry.status,
    ]
      .join(" ")
      .toLowerCase();
    return passes && (needle === "" || text.includes(needle));
  });
  const stateLabel = (state: string | undefined) => jobStateLabel(state, tr);
  // A failed read shows in place of the empty list (entries read before stay below it); the cloud
  // filter shows the snapshots alone.
  const listShown = model.historyFilter !== "cloud" && !(model.historyFailure && historyRows.length === 0);
  return (
    <div className="bc-history">
      <p className="fc-muted">
        {(model.history ?? []).length} · {(model.history ?? []).filter((entry) => entry.status === "completed").length}{" "}
        ✓ ·{" "}
        {formatBytes(
          (model.history ?? [])
            .filter((entry) => entry.status === "completed" || entry.status === "completed_with_errors")
            .reduce((sum, entry) => sum + (entry.total_bytes ?? 0), 0),
        )}{" "}
        · BLAKE3 {(model.history ?? []).filter((entry) => entry.verified_blake3).length} ·{" "}
        {trf("{0} mentés · {1} felhőbejegyzés", "{0} snapshots · {1} cloud logs", [
          model.snapshots.length,
          model.cloudCount,
        ])}
      </p>
      <div className="fc-chips">
        <ChoiceButtons
          choices={["all", "completed", "failed", "deleted_cancelled", "copy", "move", "cloud"].map((id) => ({
            id,
            label: codeLabel("history", id, tr),
            testId: `bc-filter-${id}`,
          }))}
          value={model.historyFilter}
          onChange={(value) => model.setHistoryFilter(value)}
        />
        <TextInput
          value={model.historySearch}
          placeholder={tr("Keresés", "Search")}
          onValue={(value) => model.setHistorySearch(value)}
        />
        <button
          type="button"
          onClick={() =>
            void model.services
              .syncAuditToCloud()
              .then((synced) => {
                const answer = synced as { note?: string; count?: number; snapshots_synced?: number } | null;
                model.setStatus(
                  serviceText(answer?.note ?? "", tr) ||
                    trf(
                      "Szinkronizálva ({0} naplóbejegyzés, {1} sikeres állapot).",
                      "Synced {0} audit entries ({1} snapshots).",
                      [answer?.count ?? 0, answer?.snapshots_synced ?? 0],
                    ),
                );
                void model.loadHistory();
              })
              .catch((failure) => model.setError(errorText(failure)))
          }
        >
          {tr("Sikeresek & napló mentése felhőbe", "Sync History & Success to Cloud")}
        </button>
        <button type="button" onClick={() => void model.loadHistory()}>
          {tr("Frissítés", "Refresh")}
        </button>
        <button
          type="button"
          onClick={() =>
            void downloadWithToken(
              `/api/transfers/audit?limit=${TRANSFER_AUDIT_LIMIT}&format=csv`,
              "transfer-audit.csv",
            ).catch((failure) => model.setError(errorText(failure)))
          }
        >
          CSV
        </button>
      </div>
      {(model.historyFilter === "cloud" || model.snapshots.length > 0) && (
        <div className="fc-card" data-testid="bc-snapshots">
          <strong>
            {trf(
              "Felhőben & lokális profilban tárolt átviteli csomagok ({0})",
              "Cloud Saved Transfer Snapshots ({0})",
              [model.snapshots.length],
            )}
          </strong>
          {model.snapshotsFailure ? (
            <ReadFailure
              testId="bc-snapshots-failure"
              error={model.snapshotsFailure}
              onRetry={() => model.loadSnapshots()}
            />
          ) : model.snapshots.length === 0 ? (
            <span className="fc-muted">
              {tr("Még nincs felhőbe mentett átviteli állapot.", "No cloud snapshots saved yet.")}
            </span>
          ) : (
            model.snapshots.map((snapshot) => (
              <div key={snapshot.id} className="fc-row-inline" data-testid="bc-snapshot" data-id={snapshot.id}>
                <span>
                  {formatDateTime(snapshot.updated_at_ms, model.bcp47)} · {snapshot.source_summary} →{" "}
                  {snapshot.dest_dir} · {snapshot.completed_files ?? 0}/{snapshot.total_files ?? 0} ·{" "}
                  {formatBytes(snapshot.bytes_done ?? 0)} / {formatBytes(snapshot.total_bytes ?? 0)} ·{" "}
                  {jobStateLabel(snapshot.status, tr)}
                </span>
                <button type="button" data-testid="bc-snapshot-load" onClick={() => model.restoreSnapshot(snapshot.id)}>
                  {tr("Betöltés", "Load")}
                </button>
                <NamedIconButton
                  testId="bc-snapshot-delete"
                  name={tr("Mentés törlése", "Delete snapshot")}
                  onClick={() => model.deleteSnapshot(snapshot.id)}
                >
                  <Trash2 size={13} />
                </NamedIconButton>
              </div>
            ))
          )}
        </div>
      )}
      {model.historyFilter !== "cloud" && model.historyFailure && (
        <ReadFailure
          testId="bc-history-failure"
          error={model.historyFailure}
          onRetry={() => void model.loadHistory()}
        />
      )}
      {!listShown ? null : model.history === null ? (
        <p className="fc-muted">{tr("Napló betöltése...", "Loading...")}</p>
      ) : historyRows.length === 0 ? (
        <p className="fc-muted">{tr("Nincs találat ebben a szűrőben.", "No matching history entries.")}</p>
      ) : (
        <table className="fc-table" data-testid="bc-history">
          <tbody>
            {historyRows.map((entry) => {
              const listed = model.jobs.some((job) => job.id === entry.job_id);
              return (
                <tr key={entry.id} data-job={entry.job_id}>
                  <td>{formatDateTime(entry.finished_at_ms, model.bcp47)}</td>
                  <td data-state={entry.status}>{stateLabel(entry.status)}</td>
                  <td>
                    {serviceText(entry.label ?? "", tr)} · {codeLabel("history", entry.mode, tr)}
                  </td>
                  <td>
                    {entry.source_summary} → {entry.dest_summary}
                  </td>
                  <td>
                    {entry.completed_files ?? 0}/{entry.total_files ?? 0} · {formatBytes(entry.total_bytes ?? 0)}
                  </td>
                  <td>{[entry.device_name, entry.actor_sub].filter(Boolean).join(" · ") || "local"}</td>
                  <td>{entry.verified_blake3 ? "✓" : ""}</td>
                  <td>
                    {listed ? (
                      <button
                        type="button"
                        data-testid="bc-history-restart"
                        onClick={() => model.restartFromHistory(entry)}
                      >
                        {tr("Újra", "Restart")}
                      </button>
                    ) : (
                      <button type="button" data-testid="bc-history-load" onClick={() => model.loadHistoryEntry(entry)}>
                        {tr("Betöltés", "Load")}
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}
