// The profile tab's per-drive cloud rules: each drive's cloud mode, an upload now, and the rules
// of single files and folders inside it.
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { driveMode, type DriveSummary, type SharePolicy } from "../drives/drive-rules";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { valueOptions } from "../../components/select-options";
import { useAnswerOrder } from "../../components/answer-order";
import { errorText } from "../../components/error-text";

interface FileEntry {
  rel_path: string;
  is_dir?: boolean;
  effective_mode?: string;
  explicit_rule?: string | null;
}

const kModes = ["off", "structure_only", "backup"] as const;

export function DriveCloudRules() {
  const { tr } = useI18n();
  const [drives, setDrives] = useState<DriveSummary[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  // The files listed with the drive they belong to: another drive's files are never shown under
  // the drive now open, so no rule can be set on it for a path of the drive open before.
  const [listed, setListed] = useState<{ driveId: string; entries: FileEntry[] } | null>(null);
  const entries = listed && listed.driveId === open ? listed.entries : [];
  // The drives list (opening, refresh) and an answer's policy each count as an answer: a list
  // asked before a policy was saved never puts the old policy back. The files are asked at each
  // keystroke of the filter: only the newest question's answer is shown.
  const drivesOrder = useAnswerOrder();
  const filesOrder = useAnswerOrder();
  const [authenticated, setAuthenticated] = useState(false);
  useEffect(() => {
    if (!hasRoute("auth_quendrial_status")) return;
    void api.authQuendrialStatus().then(
      (status: { authenticated?: boolean }) => setAuthenticated(status?.authenticated === true),
      () => undefined,
    );
  }, []);

  const modeLabel = (mode: string) =>
    mode === "backup"
      ? tr("Teljes biztonsági mentés", "Full backup")
      : mode === "structure_only"
        ? tr("Csak fájl struktúra", "Structure only")
        : tr("Kikapcsolva", "Disabled");

  const load = useCallback(() => {
    if (!hasRoute("drives_list")) return;
    const asked = drivesOrder();
    void api.drivesList().then(
      (list: DriveSummary[]) => {
        if (!asked.show()) return;
        setDrives((Array.isArray(list) ? list : []).filter((d) => !String(d.id).startsWith("remote::")));
      },
      () => undefined,
    );
  }, [drivesOrder]);
  useEffect(load, [load]);

  const loadEntries = useCallback(
    async (id: string, text: string) => {
      const asked = filesOrder();
      let found: FileEntry[] = [];
      try {
        const answer = await api.driveFiles(id, { query: { limit: 300, q: text.trim() || undefined } });
        found = Array.isArray(answer) ? answer : (answer?.entries ?? []);
      } catch {
        // an empty list
      }
      if (asked.newest()) setListed({ driveId: id, entries: found });
    },
    [filesOrder],
  );
  useEffect(() => {
    if (open) void loadEntries(open, filter);
  }, [open, filter, loadEntries]);

  const run = async (id: string, work: () => Promise<void>) => {
    setBusy(id);
    try {
      await work();
    } catch (error) {
      setLine(errorText(error));
    } finally {
      setBusy(null);
    }
  };
  const replacePolicy = (id: string, policy: SharePolicy) => {
    drivesOrder().show();
    setDrives((list) =>
      list.map((d) => (d.id === id ? { ...d, share_policy: policy, cloud_sync_opt_in: policy?.cloud_sync_opt_in } : d)),
    );
  };

  return (
    <div className="settings-drive-rules" data-testid="settings-drive-rules">
      <div className="settings-actions">
        <strong>{tr("Meghajtók felhő szabályai", "Drive cloud rules")}</strong>
        <button type="button" onClick={load}>
          {tr("Frissítés", "Refresh")}
        </button>
      </div>
      {line && <p className="settings-note">{line}</p>}
      {drives.length === 0 && <p className="settings-note">{tr("Nincs felvett meghajtó.", "No drives recorded.")}</p>}
      <ul className="settings-ws-list">
        {drives.map((drive) => {
          const mode = driveMode(drive);
          const rules = Object.keys(
            (drive.share_policy?.file_rules as Record<string, string> | undefined) ?? {},
          ).length;
          return (
            <li key={drive.id} data-testid={`settings-drive-${drive.id}`}>
              <strong>{drive.custom_name || drive.label}</strong>
              <span className="settings-badge">{drive.is_online ? "Online" : "Offline"}</span>
              <span>
                {drive.file_count ?? 0} {tr("fájl", "files")}
              </span>
              {drive.last_mount_path && <code>{drive.last_mount_path}</code>}
              {rules > 0 && <span>{`${rules} ${tr("egyedi szabály", "custom rules")}`}</span>}
              <Select
                value={mode}
                disabled={busy === drive.id}
                testId={`settings-drive-mode-${drive.id}`}
                onChange={(next) =>
                  void run(drive.id, async () => {
                    const policy = await api.driveUpdateSharing(drive.id, {
                      body: {
                        share_policy: {
                          ...drive.share_policy,
                          cloud_sync_mode: next,
                          cloud_sync_opt_in: next !== "off",
                        },
                      },
                    });
                    replacePolicy(drive.id, policy);
                    setLine(`${drive.label}: ${modeLabel(next)}`);
                  })
                }
                options={kModes.map((m) => ({ value: m, label: modeLabel(m) }))}
              />
              <button
                type="button"
                disabled={busy === drive.id || !authenticated || !drive.is_online || mode === "off"}
                onClick={() =>
                  void run(drive.id, async () => {
                    const result = await api.driveCloudSync(drive.id);
                    setLine(
                      `${result.drive_label ?? drive.label}: ${result.structure_entries ?? 0} ${tr(
                        "struktúra bejegyzés",
                        "structure entries",
                      )}, ${result.uploaded_files ?? 0} ${tr("fájl feltöltve", "files uploaded")} (${result.uploaded_bytes ?? 0} B)`,
                    );
                  })
                }
              >
                {tr("Feltöltés most", "Upload now")}
              </button>
              <button
                type="button"
                data-testid={`settings-drive-files-${drive.id}`}
                onClick={() => setOpen(open === drive.id ? null : drive.id)}
              >
                {tr("Fájl szabályok", "File rules")}
              </button>
              {open === drive.id && (
                <div className="settings-drive-files">
                  <TextInput value={filter} onValue={setFilter} placeholder={tr("Szűrés…", "Filter…")} />
                  <ul>
                    {entries.map((entry) => (
                      <li key={entry.rel_path} data-testid="settings-drive-file">
                        <code>{entry.rel_path}</code>
                        <span className="settings-badge">
                          {entry.effective_mode === "backup"
                            ? tr("Mentés", "Backup")
                            : entry.effective_mode === "structure_only"
                              ? tr("Struktúra", "Structure")
                              : tr("Tiltva", "Excluded")}
                        </span>
                        <Select
                          value={entry.explicit_rule || "inherit"}
                          disabled={busy === drive.id}
                          onChange={(value) =>
                            void run(drive.id, async () => {
                              const policy = await api.driveSetFileRule(drive.id, {
                                body: { rel_path: entry.rel_path, mode: value },
                              });
                              replacePolicy(drive.id, policy);
                              await loadEntries(drive.id, filter);
                            })
                          }
                          options={[{ value: "inherit", label: `inherit (${mode})` }, ...valueOptions(kModes)]}
                        />
                      </li>
                    ))}
                  </ul>
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
