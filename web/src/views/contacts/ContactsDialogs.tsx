// The dialogues of the contacts view: import and export, the QR vCard and the duplicate detector.
import { saveContactFile } from "./contact-files";
import { useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import {
  companyVcard,
  contactsCsv,
  fileBase,
  groupVcards,
  importBody,
  parseImportText,
  personVcard,
  qrMatrix,
  qrSvg,
  type Company,
  type Directory,
  type DuplicateCluster,
  type Person,
} from "./contact-rules";
import { useToastedAction } from "../../components/useToastedAction";
import { TextArea } from "../../components/TextInput";
import { Checkbox } from "../../components/Checkbox";
import { FileInput } from "../../components/FileInput";
import { LabelledField } from "./LabelledField";
import { useBusyIds } from "../../components/useBusyIds";
import { useCloseAsking } from "../../components/unsaved-close";

const live = <T extends { merged_into_id: string }>(rows: T[]) => rows.filter((row) => !row.merged_into_id);

export function ImportExportDialog({
  directory,
  onClose,
  onDone,
  showToast,
}: {
  directory: Directory;
  onClose: () => void;
  onDone: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [text, setText] = useState("");
  const [deduplicate, setDeduplicate] = useState(true);
  const { busy, run } = useToastedAction(showToast);
  const people = live(directory.people);
  const companies = live(directory.companies);
  // While only the directory's first page is at hand, an export would miss the rest.
  const partial = directory.people_total !== undefined;

  const save = async (fileName: string, content: string, mime: string) => {
    await orToastFailure(showToast, async () => {
      const path = await saveContactFile({ fileName, content, mime });
      if (path) showToast(trf("Mentve: {0}", "Saved: {0}", [path]));
    });
  };
  const exportVcards = () => {
    const cards = [
      ...people.map((person) => personVcard(person, undefined, true)),
      ...companies.map((company) => companyVcard(company, true)),
      ...groupVcards(people, companies),
    ];
    void save("quendrial_contacts.vcf", cards.join("\r\n"), "text/vcard;charset=utf-8");
  };

  const runImport = async () => {
    const rows = parseImportText(text);
    if (rows.length === 0) {
      showToast(tr("Nem található importálható kontakt a szövegben.", "No valid contacts found in input."));
      return;
    }
    await run(async () => {
      const counts = await api.contactsImport({ body: importBody(rows, deduplicate) });
      showToast(
        trf(
          "Import kész: {0} új személy, {1} új cég, {2} frissítve.",
          "Import done: {0} new people, {1} new companies, {2} updated.",
          [counts.people_created, counts.companies_created, counts.people_updated + counts.companies_updated],
        ) +
          (counts.failed > 0
            ? " " + trf("{0} sort nem sikerült menteni.", "{0} rows could not be saved.", [counts.failed])
            : ""),
      );
      onDone();
      onClose();
    });
  };

  const close = useCloseAsking(text.trim() !== "", tr("Import és export", "Import and export"), onClose);
  return (
    <Modal
      title={tr("Import és export", "Import and export")}
      testId="contacts-import-dialog"
      onClose={close}
      busy={busy}
      wide
    >
      <div className="ct-dialog-row">
        <button
          type="button"
          data-testid="contacts-export-csv"
          disabled={partial}
          onClick={() => void save("quendrial_contacts.csv", contactsCsv(people, companies), "text/csv;charset=utf-8")}
        >
          {tr("CSV export", "Export CSV")}
        </button>
        <button type="button" data-testid="contacts-export-vcf" disabled={partial} onClick={exportVcards}>
          {tr("vCard export", "Export vCard")}
        </button>
      </div>
      <LabelledField label={tr("Fájl (.csv, .vcf)", "File (.csv, .vcf)")}>
        <FileInput
          accept=".csv,.vcf,.txt"
          testId="contacts-import-file"
          onFiles={([file]) => {
            // A file that can no longer be read (removed or made unreadable since it was chosen)
            // is told, and the text at hand stays.
            file?.text().then(setText, (error: unknown) => showToast(errorText(error)));
          }}
        />
      </LabelledField>
      <TextArea
        className="ct-import-text"
        testId="contacts-import-text"
        value={text}
        onValue={setText}
        placeholder={tr("Illessz be CSV-t vagy vCard-ot…", "Paste CSV or vCard…")}
      />
      <Checkbox
        className="ct-check"
        checked={deduplicate}
        onChange={setDeduplicate}
        label={tr("Duplikátumok összevonása importáláskor", "Deduplicate on import")}
      />
      <div className="ct-dialog-row">
        <button type="button" className="primary" data-testid="contacts-import-run" disabled={busy} onClick={runImport}>
          {tr("Importálás", "Import")}
        </button>
      </div>
    </Modal>
  );
}

export function QrDialog({
  person,
  company,
  linkedCompany,
  onClose,
  showToast,
}: {
  person?: Person;
  company?: Company;
  linkedCompany?: Company;
  onClose: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [compact, setCompact] = useState(true);
  // Saved into the folder ("Saved: path") or downloaded (the download's own message).
  const save = async (fileName: string, content: string | Blob, mime: string, downloaded: string) => {
    await orToastFailure(showToast, async () => {
      const path = await saveContactFile({ fileName, content, mime });
      showToast(path ? trf("Mentve: {0}", "Saved: {0}", [path]) : downloaded);
    });
  };
  const card = (full: boolean) =>
    person ? personVcard(person, linkedCompany, full) : company ? companyVcard(company, full) : "";
  const text = card(!compact);
  const name = person?.name ?? company?.name ?? "";
  const base = fileBase(name);
  const rendered = useMemo(() => {
    try {
      const matrix = qrMatrix(text);
      return { matrix, svg: qrSvg(matrix, 480), error: "" };
    } catch (error) {
      return { matrix: null, svg: "", error: errorText(error) };
    }
  }, [text]);

  const png = () => {
    if (!rendered.matrix) return;
    const size = rendered.matrix.length + 8;
    const module = Math.max(2, Math.floor(512 / size));
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = module * size;
    const context = canvas.getContext("2d");
    if (!context) {
      showToast(tr("PNG generálás sikertelen", "PNG render failed"));
      return;
    }
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = "#000";
    rendered.matrix.forEach((row, y) =>
      row.forEach((dark, x) => dark && context.fillRect((x + 4) * module, (y + 4) * module, module, module)),
    );
    canvas.toBlob((blob) => {
      if (!blob) return showToast(tr("PNG generálás sikertelen", "PNG render failed"));
      void save(`${base}_vcard_qr.png`, blob, "image/png", tr("QR kód PNG letöltve.", "QR code PNG downloaded."));
    });
  };

  return (
    <Modal title={tr("QR vCard", "QR vCard")} testId="contacts-qr-dialog" onClose={onClose}>
      <Checkbox
        className="ct-check"
        checked={compact}
        onChange={setCompact}
        label={tr("Tömör kártya", "Compact card")}
      />
      {rendered.error ? (
        <p className="ct-error" data-testid="contacts-qr-error">
          {rendered.error}
        </p>
      ) : (
        <img
          className="ct-qr"
          data-testid="contacts-qr"
          alt="QR"
          src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(rendered.svg)}`}
        />
      )}
      <pre className="ct-card-text" data-testid="contacts-qr-text">
        {text}
      </pre>
      <div className="ct-dialog-row">
        <button type="button" onClick={png} disabled={!rendered.matrix}>
          PNG
        </button>
        <button
          type="button"
          disabled={!rendered.matrix}
          onClick={() => {
            void save(
              `${base}_vcard_qr.svg`,
              rendered.svg,
              "image/svg+xml",
              tr("QR kód SVG letöltve.", "QR code SVG downloaded."),
            );
          }}
        >
          SVG
        </button>
        <button
          type="button"
          onClick={() => {
            void save(
              `${base}.vcf`,
              card(true),
              "text/vcard;charset=utf-8",
              tr("vCard (.vcf) letöltve.", "vCard (.vcf) downloaded."),
            );
          }}
        >
          .vcf
        </button>
        <button
          type="button"
          onClick={() =>
            navigator.clipboard.writeText(text).then(
              () => showToast(tr("vCard vágólapra másolva.", "vCard copied to clipboard.")),
              () => showToast(tr("Vágólap hozzáférés sikertelen.", "Clipboard write failed.")),
            )
          }
        >
          {tr("Másolás", "Copy")}
        </button>
      </div>
    </Modal>
  );
}

const clusterKey = (cluster: DuplicateCluster) =>
  `${cluster.entity_kind}:${cluster.match_reason}:${cluster.match_value}`;

export function DuplicatesDialog({
  initial,
  onClose,
  onMerged,
  showToast,
}: {
  initial: DuplicateCluster[];
  onClose: () => void;
  onMerged: () => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const [clusters, setClusters] = useState(initial);
  // The clusters whose merge runs, by their key: each waits disabled until its own is answered,
  // while the others stay free to merge.
  const merging = useBusyIds();
  const merge = (cluster: DuplicateCluster) =>
    merging.run(clusterKey(cluster), async () => {
      try {
        await api.contactsMerge({
          body: {
            entity_kind: cluster.entity_kind === "company" ? "company" : "person",
            target_id: cluster.items[0].id,
            source_ids: cluster.items.slice(1).map((item) => item.id),
          },
        });
        showToast(tr("Duplikátumok összevonva.", "Duplicates merged."));
        onMerged();
        setClusters(await api.contactsDuplicates().catch(() => []));
      } catch (error) {
        showToast(errorText(error));
      }
    });
  return (
    <Modal title={tr("Duplikátumok", "Duplicates")} testId="contacts-duplicates-dialog" onClose={onClose} wide>
      {clusters.length === 0 && <p>{tr("Nincs észlelt duplikált kontakt.", "No duplicate contacts detected.")}</p>}
      <ul className="ct-clusters">
        {clusters.map((cluster) => (
          <li key={clusterKey(cluster)} data-testid="contacts-cluster">
            <div className="ct-cluster-head">
              <strong>{cluster.entity_kind}</strong> {cluster.match_reason}: {cluster.match_value}
              <button
                type="button"
                data-testid="contacts-cluster-merge"
                disabled={cluster.items.length < 2 || merging.has(clusterKey(cluster))}
                onClick={() => void merge(cluster)}
              >
                {tr("Összevonás", "Merge")}
              </button>
            </div>
            {cluster.items.map((item) => (
              <div key={item.id} className="fc-muted" data-id={item.id}>
                {item.name} ({item.email}) [{item.source}]
              </div>
            ))}
          </li>
        ))}
      </ul>
    </Modal>
  );
}
