// The progress of an install: the four steps, the bar, the heading and the download metrics.
import { useI18n } from "../../i18n/I18nProvider";
import { progressView, type UpdateProgress } from "./update-rules";

export function UpdateProgressCard(props: { progress: UpdateProgress | null; tag: string | null }) {
  const { tr, trf } = useI18n();
  const view = progressView(props.progress);
  const progress = props.progress;
  const stepNames: Array<[string, string]> = [
    ["1. Letöltés", "1. Download"],
    ["2. Ellenőrzés", "2. Verify"],
    ["3. Biztonsági mentés", "3. Backup"],
    ["4. Telepítés & Indítás", "4. Install & Restart"],
  ];
  const heading =
    view.phase === "done"
      ? tr("Frissítés készen áll / elindítva!", "Update Ready / Launching!")
      : view.phase === "error"
        ? tr("A frissítés megszakadt", "Update Interrupted")
        : trf("Frissítés folyamatban ({0})", "Updating ({0})", [progress?.version || props.tag || ""]);
  const phaseText: Record<string, [string, string]> = {
    downloading: ["A csomag letöltése a kiadási szerverről.", "Downloading the package from the release server."],
    verifying: ["A letöltött csomag ellenőrző összegének vizsgálata.", "Checking the downloaded package's checksum."],
    backing_up: ["A futó verzió mentése a helyi archívumba.", "Saving the running version to the local archive."],
    installing: ["Az új verzió telepítése és újraindítása.", "Installing and restarting the new version."],
    done: ["Az új verzió elindult.", "The new version has started."],
    error: [
      "A telepítés nem fejeződött be; a futó verzió változatlan.",
      "The install did not finish; the running version is unchanged.",
    ],
  };
  const sentence = phaseText[view.phase];
  return (
    <div className="settings-progress" data-testid="updates-progress" data-phase={view.phase}>
      <strong>{heading}</strong>
      <span>{progress?.error || progress?.message || tr("Kapcsolódás…", "Connecting…")}</span>
      <div className={`settings-bar ${view.indeterminate ? "indeterminate" : ""}`}>
        <span style={{ width: `${view.width}%` }} />
      </div>
      <ol className="settings-steps">
        {stepNames.map(([hu, en], index) => (
          <li key={en} data-state={view.steps[index]}>
            {tr(hu, en)}
          </li>
        ))}
      </ol>
      <span className="settings-note">
        {view.totalMb !== null
          ? trf("{0} MB / {1} MB letöltve", "{0} MB / {1} MB downloaded", [view.downloadedMb, view.totalMb])
          : trf("{0} MB letöltve", "{0} MB downloaded", [view.downloadedMb])}
        {view.phase === "downloading" && (
          <>
            {" · "}
            {view.speedMb !== null && `${view.speedMb} MB/s · `}
            {view.eta !== null ? trf("~{0} mp hátra", "~{0}s left", [view.eta]) : tr("számítás…", "calculating…")}
          </>
        )}
      </span>
      {sentence && <span className="settings-note">{tr(sentence[0], sentence[1])}</span>}
    </div>
  );
}
