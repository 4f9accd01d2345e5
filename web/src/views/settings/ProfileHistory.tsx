// The profile's restore points: a checkpoint button, each entry with its source badge, label,
// time, counts and size, restore and delete.
import { useI18n } from "../../i18n/I18nProvider";
import { formatDateTime } from "../../helpers/format";
import { historySize, sourceBadge } from "./profile-rules";
import { RestoreDeleteButtons } from "./RestoreDeleteButtons";
import { RestorePointList } from "./RestorePointList";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export function ProfileHistory(props: {
  history: Doc[];
  busy: boolean;
  saving: boolean;
  onCheckpoint: () => void;
  onRestore: (entry: Doc) => void;
  onDelete: (entry: Doc) => void;
}) {
  const { tr, bcp47 } = useI18n();
  return (
    <section data-testid="settings-history">
      <h3>{tr("Profil előzmények", "Profile history")}</h3>
      <p className="settings-note">
        {tr(
          "Minden helyi mentés, felhő letöltés/feltöltés és felülírás előtti állapot automatikusan eltárolódik (max. 30 pont).",
          "Every local save, cloud pull/push, and pre-overwrite backup is stored locally (up to 30 restore points).",
        )}
      </p>
      <button type="button" data-testid="settings-history-snapshot" disabled={props.busy} onClick={props.onCheckpoint}>
        {tr("Visszaállítási pont létrehozása", "Create checkpoint")}
      </button>
      <RestorePointList
        empty={props.history.length === 0}
        note={tr(
          "Még nincs rögzített előzmény — az első mentés vagy szinkron után itt fognak megjelenni a visszaállítható verziók.",
          "No checkpoints recorded yet — versions will appear here after your first save or sync.",
        )}
        noteTestId="settings-history-empty"
        testId="settings-history-list"
      >
        {props.history.map((entry) => {
          const summary = entry.summary ?? {};
          return (
            <li key={String(entry.id)}>
              <span>
                <span className="settings-badge">{sourceBadge(String(entry.source ?? ""), tr)}</span> {entry.label} ·{" "}
                {formatDateTime(entry.created_at_ms, bcp47)}
                <br />
                <span className="settings-note">
                  {tr("Munkaterek", "Workspaces")} {summary.workspaces ?? 0} · {tr("Jegyzetek", "Notes")}{" "}
                  {summary.notes ?? 0} · {tr("Projektek", "Projects")} {summary.projects ?? 0} ·{" "}
                  {tr("Agentek", "Agents")} {summary.agents ?? 0} · {tr("Meghajtók", "Drives")} {summary.drives ?? 0} ·{" "}
                  {historySize(entry.size_bytes)}
                </span>
              </span>
              <RestoreDeleteButtons
                disabled={props.busy}
                restoreDisabled={props.busy || props.saving}
                onRestore={() => props.onRestore(entry)}
                onDelete={() => props.onDelete(entry)}
              />
            </li>
          );
        })}
      </RestorePointList>
    </section>
  );
}
