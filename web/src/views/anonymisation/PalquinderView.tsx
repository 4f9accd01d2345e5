// The anonymisation view (module `palquinder`): what to process and how, the machine's
// capabilities, a run followed on the event channel, the library of anonymised items with
// local rehydration, the entity links, and the face pixelator that runs in the page and hands
// only the finished PNG to the service.
import { Users } from "lucide-react";
import { Suspense } from "react";
import { lazyDialog } from "../../shell/lazy-dialog";
import { TabStrip } from "../../components/TabStrip";
import type { ModuleViewProps } from "../../shell/views";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { FacesTab } from "./FacesTab";
import { LibraryTab } from "./LibraryTab";
import { ScanTab } from "./ScanTab";
import { ContactProposalsDialog } from "./ContactProposalsDialog";
import { usePalquinder } from "./usePalquinder";
import "../projects/projects.css";
import "../../components/panel-card.css";
import "./anonymisation.css";

// a picker whose script cannot be fetched (the service gone) closes again with a notice
const FilePicker = lazyDialog(() => import("../picker/FilePicker").then((module) => module.default));

export default function PalquinderView(props: ModuleViewProps) {
  const palquinder = usePalquinder(props);
  const { tr } = palquinder;
  if (!palquinder.loaded && palquinder.items.length === 0) return <LoadingPlaceholder moduleId="palquinder" />;

  return (
    <div className="aq-view view-column" data-testid="palquinder-view">
      <div className="aq-head">
        <TabStrip
          className="pj-tabs"
          tabs={palquinder.tabs.map(([id, label]) => ({ id, label, testId: `aq-tab-${id}` }))}
          value={palquinder.tab}
          onChange={palquinder.setTab}
        />
        <span className="aq-muted">
          {palquinder.jobs.length} {tr("futás", "runs")} · {palquinder.items.length} {tr("elem", "items")}
        </span>
      </div>

      {palquinder.runWarnings.length > 0 && (
        <div className="aq-banner info" role="status" data-testid="aq-run-warnings">
          <ul className="aq-list">
            {palquinder.runWarnings.map((warning) => (
              <li key={warning} data-testid="aq-run-warning">
                {warning}
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="pj-btn"
            data-testid="aq-run-warnings-close"
            onClick={palquinder.dismissRunWarnings}
          >
            {tr("Bezárás", "Close")}
          </button>
        </div>
      )}
      {palquinder.proposals && (
        <ContactProposalsDialog
          entities={palquinder.proposals}
          busy={palquinder.confirmingContacts}
          tr={tr}
          trf={palquinder.trf}
          onConfirm={(chosen) => void palquinder.confirmContacts(chosen)}
          onClose={palquinder.dismissProposals}
        />
      )}

      {palquinder.tab === "scan" && <ScanTab palquinder={palquinder} />}
      {palquinder.picker && (
        <Suspense fallback={null}>
          <FilePicker
            mode={palquinder.picker === "targets" ? "both" : "folder"}
            multiple={palquinder.picker === "targets"}
            returnFormat="path"
            title={
              palquinder.picker === "targets"
                ? tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")
                : tr("Kimeneti mappa kiválasztása", "Choose the output folder")
            }
            initialUri={palquinder.picker === "targets" ? palquinder.target : palquinder.options.outputDir}
            onClose={() => palquinder.setPicker(null)}
            onSelect={(path) => {
              palquinder.setPicker(null);
              if (palquinder.picker === "output") {
                palquinder.setOption("outputDir", path);
                return;
              }
              palquinder.setPicked([path]);
              void palquinder.preScan(path, [path]);
            }}
            onSelectMultiple={(paths) => {
              palquinder.setPicker(null);
              if (palquinder.picker === "output" || paths.length === 0) return;
              palquinder.setPicked(paths);
              void palquinder.preScan(paths[0], paths);
            }}
          />
        </Suspense>
      )}

      {palquinder.tab === "library" && <LibraryTab palquinder={palquinder} />}

      {palquinder.tab === "faces" && <FacesTab palquinder={palquinder} />}

      {palquinder.tab === "contacts" && (
        <div className="aq-body">
          <ul className="aq-list" data-testid="aq-links">
            {palquinder.links.map((link) => (
              <li key={link.id} data-testid="aq-link">
                <code>{link.anon_token}</code> {link.display_label} <span className="aq-muted">{link.entity_kind}</span>
              </li>
            ))}
          </ul>
          <button className="pj-btn" data-testid="aq-open-contacts" onClick={palquinder.openContacts}>
            <Users size={14} /> {tr("Névjegyek", "Contacts")}
          </button>
          <p className="aq-muted">
            {tr(
              "A dokumentumokban talált személyek és cégek determinisztikus „QV-CID” / „QV-ORG” azonosítót kapnak.",
              'People and companies found in documents get deterministic "QV-CID" / "QV-ORG" ids.',
            )}
          </p>
        </div>
      )}
    </div>
  );
}
