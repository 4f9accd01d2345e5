// The host's compatibility as the service reports it: the system, its tier, the web view's
// state, the warnings, another OS user running the program, and the platform packages table.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { DataTable } from "../../components/DataTable";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/compatibility";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** The warning shown when the program also runs under another OS account. */
export function OtherUsersWarning(props: { compatibility: Doc | null }) {
  const { tr, trf } = useI18n();
  const others: string[] = Array.isArray(props.compatibility?.other_active_os_users)
    ? props.compatibility.other_active_os_users
    : [];
  if (others.length === 0) return null;
  return (
    <div className="settings-warning" role="alert" data-testid="updates-other-users">
      <strong>
        {tr(
          "Több aktív OS-felhasználó észlelve ezen a gépen",
          "Multiple active OS user sessions detected on this machine",
        )}
      </strong>
      <p>
        {trf(
          "Másik bejelentkezett felhasználónál is fut a Quendrial Zozuz ({0}). Windowson az emelt jogú telepítő le tudja zárni, macOS/Linux alatt viszont zárd be a másik fiókban a Tálcáról (Kilépés), hogy ne sérüljön a csere.",
          "Quendrial Zozuz is also running under another OS account ({0}). Close it from the tray (Quit) in the other session before updating to avoid file lock conflicts.",
          [others.join(", ")],
        )}
      </p>
    </div>
  );
}

export function CompatibilityCard(props: { compatibility: Doc | null; children?: React.ReactNode }) {
  const { tr } = useI18n();
  const [matrix, setMatrix] = useState(false);
  const compat = props.compatibility;
  if (!compat) return null;
  const rows: Doc[] = Array.isArray(compat.matrix) ? compat.matrix : [];
  return (
    <section className="settings-card" data-testid="compatibility-card">
      <h4>{tr("Kompatibilitás", "Compatibility")}</h4>
      <p data-testid="compatibility-host">
        {compat.host_os} {compat.os_version} ({compat.host_arch}) · {serviceText(compat.tier_label ?? "", tr)}{" "}
        <span className={`settings-badge ${compat.webview_ok ? "ok" : "warn"}`}>
          {compat.webview_ok ? "WebView OK" : tr("WebView szükséges", "WebView Needed")}
        </span>
      </p>
      {Array.isArray(compat.warnings) && compat.warnings.length > 0 && (
        <p className="settings-note">{compat.warnings.map((text: string) => serviceText(text, tr)).join(" ")}</p>
      )}
      {props.children}
      <button type="button" data-testid="compatibility-matrix-toggle" onClick={() => setMatrix(!matrix)}>
        {matrix
          ? tr("Platformcsomagok elrejtése", "Hide platform packages")
          : tr("Platformcsomagok és támogatás", "Platform packages and support")}
      </button>
      {matrix && (
        <DataTable
          className="settings-table"
          testId="compatibility-matrix"
          columns={[
            tr("Platform", "Platform"),
            tr("Verziók", "Versions"),
            tr("Támogatás", "Support"),
            tr("Csomag", "Package"),
            tr("Megjegyzés", "Notes"),
          ]}
          rows={rows.map((row, index) => ({
            key: `${row.platform}-${index}`,
            cells: [row.platform, row.versions, row.support_label, row.delivery, row.notes].map((cell) =>
              typeof cell === "string" ? serviceText(cell, tr) : cell,
            ),
          }))}
        />
      )}
    </section>
  );
}
