// The sync view's files and trash tabs: the synced files with their filter, and the removed files
// that can be restored until they expire.
import { useState } from "react";
import { Undo2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import { filterFiles, kShownFiles, type FilesFilter, type SyncFile, type TrashItem } from "./sync-rules";
import type { SyncActions } from "./SyncTabs";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";

export function FilesTab({
  files,
  leftOut = [],
  leftOutCount = 0,
  leftOutReasons = {},
}: {
  files: readonly SyncFile[];
  leftOut?: readonly string[];
  leftOutCount?: number;
  leftOutReasons?: Readonly<Record<string, string>>;
}) {
  const { tr, trf } = useI18n();
  const [filter, setFilter] = useState<FilesFilter>("all");
  const [path, setPath] = useState("");
  const passing = filterFiles(files, filter, path);
  const labels: Array<[FilesFilter, string]> = [
    ["all", tr("Mind", "All")],
    ["synced", tr("Szinkronban", "Synced")],
    ["pending", tr("Függőben", "Pending")],
    ["local", tr("Csak helyi", "Local only")],
  ];
  return (
    <div className="sync-stack">
      <div className="sync-row">
        <ChoiceButtons
          className="sync-chip"
          value={filter}
          onChange={setFilter}
          choices={labels.map(([id, label]) => ({ id, label, testId: `sync-files-${id}` }))}
        />
        <TextInput
          testId="sync-files-path"
          placeholder={tr("Szűrés útvonalra", "Filter by path")}
          value={path}
          onValue={setPath}
        />
      </div>
      {passing.length > kShownFiles && (
        <p className="sync-muted">
          {trf("Az első {0} fájl a(z) {1} közül", "The first {0} of {1} files", [kShownFiles, passing.length])}
        </p>
      )}
      <table className="sync-table" data-testid="sync-files">
        <thead>
          <tr>
            <th>{tr("Útvonal", "Path")}</th>
            <th>{tr("Méret", "Size")}</th>
            <th>{tr("Állapot", "State")}</th>
          </tr>
        </thead>
        <tbody>
          {passing.slice(0, kShownFiles).map((file) => {
            const pending = !file.local_only && (file.synced_peers ?? 0) < (file.total_peers ?? 0);
            const missing = file.missing_peers ?? [];
            return (
              <tr key={file.path} data-testid="sync-file" data-path={file.path}>
                <td className="sync-ellipsis">{file.path}</td>
                <td>{formatBytes(file.size ?? 0)}</td>
                <td className={file.local_only ? "" : pending ? "sync-pending" : "sync-synced"}>
                  {file.local_only
                    ? tr("csak ezen a gépen", "this machine only")
                    : `${pending ? "…" : "✓"} ${trf("{0} / {1} társgépen", "on {0} / {1} peers", [file.synced_peers ?? 0, file.total_peers ?? 0])}${missing.length > 0 ? ` (${tr("hiányzik:", "missing:")} ${missing.join(", ")})` : ""}`}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {leftOutCount > 0 && (
        <section className="sync-stack" data-testid="sync-left-out">
          <h4>{trf("Kihagyva a szinkronból ({0})", "Left out of sync ({0})", [leftOutCount])}</h4>
          <p className="sync-muted">
            {tr(
              "A .varmelloignore szabályai, a fenntartott nevek és a mappa legfelső .git mappája nem szinkronizálódnak.",
              "The .varmelloignore rules, the reserved names and the folder's own top-level .git are not synchronised.",
            )}
          </p>
          {leftOutCount > leftOut.length && (
            <p className="sync-muted">
              {trf("Az első {0} a(z) {1} közül", "The first {0} of {1}", [leftOut.length, leftOutCount])}
            </p>
          )}
          <ul>
            {leftOut.map((path) => {
              const reason = leftOutReasons[path];
              return (
                <li key={path} className="sync-ellipsis" data-testid="sync-left-out-item">
                  <span data-testid="sync-left-out-path">{path}</span>
                  {reason !== undefined && (
                    <span className="sync-muted" data-testid="sync-left-out-reason">
                      {" — "}
                      {leftOutReasonText(reason, tr)}
                    </span>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </div>
  );
}

export function TrashTab({
  items,
  actions,
  busy,
}: {
  items: readonly TrashItem[];
  actions: SyncActions;
  busy: boolean;
}) {
  const { tr } = useI18n();
  if (items.length === 0)
    return (
      <p className="sync-empty" data-testid="sync-trash-empty">
        {tr("A szinkron kuka üres.", "Sync trash is empty.")}
      </p>
    );
  return (
    <table className="sync-table" data-testid="sync-trash">
      <thead>
        <tr>
          <th>{tr("Útvonal", "Path")}</th>
          <th>{tr("Törölve", "Deleted")}</th>
          <th>{tr("Méret", "Size")}</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {items.map((item) => (
          <tr key={`${item.stamp}/${item.rel_path}`} data-testid="sync-trash-item">
            <td className="sync-ellipsis">{item.rel_path}</td>
            <td>{item.stamp}</td>
            <td>{formatBytes(item.size ?? 0)}</td>
            <td>
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  void actions.run(tr("Visszaállítás…", "Restoring…"), () =>
                    api.syncRestoreTrash({ body: { stamp: item.stamp, rel_path: item.rel_path } }),
                  )
                }
              >
                <Undo2 size={13} /> {tr("Visszaállítás", "Restore")}
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// Why the scan left a path out, when it was not the ignore rules; an unknown reason is shown as
// the service named it.
function leftOutReasonText(reason: string, tr: (hu: string, en: string) => string): string {
  switch (reason) {
    case "name_not_utf8":
      return tr("a neve nem érvényes UTF-8 szöveg", "its name is not valid UTF-8 text");
    case "name_with_backslash":
      return tr("a neve fordított perjelet (\\) tartalmaz", "its name holds a backslash (\\)");
    case "symbolic_link":
      return tr("szimbolikus link: a szinkron nem követi", "symbolic link: sync does not follow it");
    default:
      return reason;
  }
}
