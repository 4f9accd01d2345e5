// The drive inventory (module `drives`, Cobrelane): every drive this machine and the user's
// other machines know of, grouped by machine, with catalogue scans and bit-rot checks, change
// history, sightings, the transfer audit and the 3-2-1 backup report. The storage modes, the
// catalogued files and the share policy of the selected drive are in DriveStorage.
import { HardDrive, RefreshCw, ShieldCheck, ScanLine } from "lucide-react";
import type { ReactNode } from "react";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { formatBytes } from "../../helpers/format";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { EditDialog, type EditFields } from "./EditDialogs";
import { driveName } from "./drive-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/drives";
import { useDrives, kFreeQuota } from "./useDrives";
import { DetailPane } from "./DriveDetailPane";
import { MachineList } from "./DriveMachineList";
import { ScansCentre, SafetyCentre } from "./DriveCentres";
import "../../styles/commander.css";
import "../../styles/storage.css";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";

export default function DrivesView(props: ModuleViewProps) {
  const model = useDrives(props);
  const { tr, trf, bcp47, editingDrive, editingMachine } = model;
  const topbar = (
    <div className="st-figures" data-testid="dv-figures">
      <span className="fc-badge">
        {tr("Gépek", "Machines")} {model.totals.machinesOnline}/{model.machines.length}
      </span>
      <span className="fc-badge">
        {tr("Meghajtók", "Drives")} {model.totals.drivesOnline}/{model.drives.length}
      </span>
      <span className="fc-badge">{formatBytes(model.totals.used)}</span>
      <span className="fc-badge">
        {model.totals.files.toLocaleString(bcp47)} {tr("fájl", "files")}
      </span>
      <span className={`fc-badge${model.totals.bitrot > 0 ? " warn" : ""}`} data-testid="dv-bitrot-total">
        Bit-rot: {model.totals.bitrot}
      </span>
      <span className="fc-badge">
        {tr("Leltár", "Inventory")} {formatBytes(model.cloudStatus?.estimated_bundle_bytes ?? 0)} /{" "}
        {formatBytes(kFreeQuota)}
      </span>
      {model.safety && (
        <span className={`fc-badge${model.safety.red_files > 0 ? " warn" : " ok"}`} data-testid="dv-score-pill">
          {trf("3-2-1: {0}/100", "3-2-1: {0}/100", [model.safety.overall_score])}
        </span>
      )}
    </div>
  );

  const actions = (
    <div className="fc-chips">
      <button
        type="button"
        data-testid="dv-refresh"
        onClick={() => void model.refresh()}
        title={tr("Frissítés", "Refresh")}
      >
        <RefreshCw size={13} /> {tr("Frissítés", "Refresh")}
      </button>
      {[
        {
          testId: "dv-custom-toggle",
          shown: model.showCustom,
          setShown: model.setShowCustom,
          label: (
            <>
              <HardDrive size={13} /> {tr("Egyéni útvonal", "Custom path")}
            </>
          ),
        },
        {
          testId: "dv-scans-toggle",
          shown: model.showScans,
          setShown: model.setShowScans,
          label: (
            <>
              <ScanLine size={13} /> {tr("Szkennelések", "Scans")}
            </>
          ),
        },
        {
          testId: "dv-safety-toggle",
          shown: model.showSafety,
          setShown: model.setShowSafety,
          label: (
            <>
              <ShieldCheck size={13} /> 3-2-1
            </>
          ),
        },
        {
          testId: undefined,
          shown: model.showHelp,
          setShown: model.setShowHelp,
          label: tr("Több gép?", "Multiple machines?"),
        },
      ].map(({ testId, shown, setShown, label }, index) => (
        <PanelToggle key={index} testId={testId} shown={shown} setShown={setShown}>
          {label}
        </PanelToggle>
      ))}
    </div>
  );

  if (!model.loaded) return <LoadingPlaceholder moduleId="drives" />;
  return (
    <section className="storage-view" data-testid="drives-view">
      <header className="st-head">
        <h2>
          <HardDrive size={18} /> Cobrelane <span className="fc-muted">{tr("meghajtóleltár", "drive inventory")}</span>
        </h2>
        {model.phone ? (
          <>
            <PanelToggle testId="dv-tools-toggle" shown={model.tools} setShown={model.setTools}>
              {tr("Eszközök", "Tools")}
            </PanelToggle>
            <PanelToggle testId="dv-more-toggle" shown={model.more} setShown={model.setMore}>
              {tr("Több", "More")}
            </PanelToggle>
          </>
        ) : (
          topbar
        )}
      </header>
      {/* On a phone the figures wait behind the tools switch and the actions behind the more switch. */}
      {model.phone && model.tools && topbar}
      {(!model.phone || model.more) && actions}
      {model.error && (
        <p className="fc-dialog-error st-line" data-testid="dv-error">
          {serviceText(model.error, model.tr)}
        </p>
      )}
      {model.status && (
        <p className="fc-muted st-line st-status" data-testid="dv-status">
          {model.status}
        </p>
      )}
      {model.showHelp && (
        <div className="fc-card">
          <p className="fc-muted">
            {tr(
              "A többi géped meghajtói a szinkronizált mappán át jelennek meg. A jelölőfájl segít felismerni a meghajtót más gépeken is.",
              "Drives of your other machines appear through the synchronised folder. The marker file helps recognise a drive on other machines.",
            )}
          </p>
          <Checkbox
            checked={model.writeMarker}
            onChange={(checked) => model.setWriteMarker(checked)}
            label={tr(
              "„.quendrial-drive.json” jelölő írása szkenneléskor",
              'Write the ".quendrial-drive.json" marker when scanning',
            )}
          />
        </div>
      )}
      {model.showCustom && (
        // Enter in the path or the label indexes, as the Index button does.
        <SubmitForm noValidate className="fc-card st-row" testId="dv-custom" onSubmit={() => void model.scanCustom()}>
          <TextInput
            testId="dv-custom-path"
            className="st-grow"
            value={model.customPath}
            placeholder="/media/usb"
            onValue={(value) => model.setCustomPath(value)}
          />
          <TextInput
            testId="dv-custom-label"
            value={model.customLabel}
            placeholder={tr("Címke (nem kötelező)", "Label (optional)")}
            onValue={(value) => model.setCustomLabel(value)}
          />
          <button
            type="submit"
            className="primary"
            data-testid="dv-custom-scan"
            // a path already being indexed is not started a second time while its scan runs
            disabled={model.customPath.trim() === "" || model.scanning.has(`custom:${model.customPath.trim()}`)}
          >
            {tr("Indexelés", "Index")}
          </button>
        </SubmitForm>
      )}
      {editingDrive && (
        <EditDialog
          title={driveName(editingDrive)}
          testId="dv-drive-dialog"
          groups={model.groups}
          owners={model.owners}
          onClose={() => model.setEditingDrive(null)}
          initial={{
            custom_name: editingDrive.custom_name ?? "",
            color: editingDrive.color || "#2563EB",
            group_name: editingDrive.group_name ?? "",
            physical_location: editingDrive.physical_location ?? "",
            owner_contact_id: editingDrive.owner_contact_id ?? "",
            owner_name: editingDrive.owner_name ?? "",
            description: editingDrive.description ?? "",
          }}
          onSave={async (fields: EditFields) => {
            model.clearLines();
            await api.driveUpdateMetadata(editingDrive.id, { body: fields });
            await model.reload();
            await model.loadDetail(editingDrive.id);
            model.setStatus(tr("Meghajtó adatai elmentve.", "Drive metadata saved."));
          }}
        />
      )}
      {editingMachine && (
        <EditDialog
          title={editingMachine.name}
          testId="dv-machine-dialog"
          groups={model.groups}
          owners={model.owners}
          onClose={() => model.setEditingMachine(null)}
          initial={{
            custom_name: editingMachine.device?.custom_name ?? "",
            color: editingMachine.device?.color || (editingMachine.local ? "#2563EB" : "#0891B2"),
            group_name: editingMachine.device?.group_name ?? "",
            physical_location: editingMachine.device?.physical_location ?? "",
            owner_contact_id: editingMachine.device?.owner_contact_id ?? "",
            owner_name: editingMachine.device?.owner_name ?? "",
            description: editingMachine.device?.description || editingMachine.device?.notes || "",
          }}
          onSave={async (fields: EditFields) => {
            model.clearLines();
            const id = editingMachine.device?.id ?? (editingMachine.local ? "dev-local" : "");
            await api.devicesSave({
              body: { ...(id ? { id } : {}), device_name: editingMachine.name, ...fields, notes: fields.description },
            });
            await model.reload();
            model.setStatus(tr("Gép adatai frissítve (Cobrelane & P2P Sync).", "Machine updated."));
          }}
        />
      )}
      {<ScansCentre model={model} />}
      {<SafetyCentre model={model} />}
      <div className={`st-split${model.phone ? " phone" : ""}`}>
        {(!model.phone || model.pane === "list") && <MachineList model={model} />}
        {(!model.phone || model.pane === "detail") && <DetailPane model={model} />}
      </div>
    </section>
  );
}

/** A button that shows or hides a panel, marked on while the panel shows. */
function PanelToggle(props: {
  testId?: string;
  shown: boolean;
  setShown: (change: (shown: boolean) => boolean) => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      className={props.shown ? "on" : ""}
      onClick={() => props.setShown((shown) => !shown)}
    >
      {props.children}
    </button>
  );
}
