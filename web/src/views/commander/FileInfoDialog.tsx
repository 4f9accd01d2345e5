// The file information dialog: an entry's name, path, kind, size, lines, digest and EXIF, with
// its edit, reveal and multi-rename actions.
import { Check, Copy } from "lucide-react";
import { Fragment, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { formatBytes, formatDateTime } from "../../helpers/format";
import * as files from "./file-api";
import type { FileEntry } from "./pane-rules";
import type { InspectAnswer } from "./Inspector";
import { Modal } from "../../components/Modal";
import { Fact } from "../../components/Fact";
import { errorText } from "../../components/error-text";
import { useCopyToClipboard } from "./copy-to-clipboard";

export default function FileInfoDialog({
  entry,
  onClose,
  onEdit,
  onMultiRename,
  onReveal,
}: {
  entry: FileEntry;
  onClose: () => void;
  onEdit: (entry: FileEntry) => void;
  onMultiRename: (entry: FileEntry) => void;
  onReveal: (entry: FileEntry) => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const [info, setInfo] = useState<InspectAnswer | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [copied, copy] = useCopyToClipboard(1600);
  useEffect(() => {
    let live = true;
    files
      .opsInspect(entry.uri, !entry.is_dir)
      .then((answer) => live && setInfo(answer))
      .catch((failure) => live && setError(errorText(failure)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [entry.uri, entry.is_dir]);
  const member = entry.uri.startsWith("archive://");
  const kind = entry.is_dir
    ? tr("Mappa", "Folder")
    : entry.is_archive
      ? trf("Archívum (.{0})", "Archive (.{0})", [entry.extension])
      : entry.extension
        ? `.${entry.extension.toUpperCase()}`
        : tr("Fájl", "File");
  const size = typeof info?.size === "number" ? info.size : entry.size;
  const exif = [info?.exif?.camera_make, info?.exif?.camera_model, info?.exif?.date_taken].filter(Boolean).join(" · ");
  return (
    <Modal
      title={tr("Fájlinformációk és tulajdonságok", "File Info & Properties")}
      testId="dialog-info"
      onClose={onClose}
      footer={
        <>
          {entry.uri.startsWith("local://") && (
            <button type="button" onClick={() => onReveal(entry)}>
              {tr("Megjelenítés", "Reveal")}
            </button>
          )}
          {!entry.is_dir && !member && (
            <button
              type="button"
              onClick={() => {
                onClose();
                onEdit(entry);
              }}
            >
              {tr("Szerkesztés", "Edit")}
            </button>
          )}
          {!member && (
            <button type="button" onClick={() => onMultiRename(entry)}>
              {tr("Csoportos átnevezés", "Multi-rename")}
            </button>
          )}
          <button type="button" onClick={onClose}>
            {tr("Bezárás", "Close")}
          </button>
        </>
      }
    >
      <dl className="fc-info">
        {[
          { what: "name", label: tr("Név", "Name"), text: entry.name },
          { what: "path", label: tr("Útvonal", "Path"), text: entry.path },
        ].map(({ what, label, text }) => (
          <Fragment key={what}>
            <dt>{label}</dt>
            <dd>
              {text} {/* an icon, not a glyph: no usual font draws the "⧉" sign */}
              <button
                type="button"
                title={tr("Másolás", "Copy")}
                aria-label={tr("Másolás", "Copy")}
                data-testid={`info-copy-${what}`}
                onClick={() => copy(what, text)}
              >
                {copied === what ? <Check size={12} /> : <Copy size={12} />}
              </button>
            </dd>
          </Fragment>
        ))}
        <dt>{tr("Típus", "Kind")}</dt>
        <dd>{kind}</dd>
        <dt>{tr("Méret", "Size")}</dt>
        <dd>
          {formatBytes(size)} ({size} B)
        </dd>
        <dt>{tr("Módosítva", "Modified")}</dt>
        <dd>{formatDateTime(entry.modified_ms, bcp47)}</dd>
        <Fact term={tr("Sorok", "Lines")} value={info?.line_count} />
        <dt>BLAKE3</dt>
        <dd className="fc-mono" data-testid="info-blake3">
          {loading ? tr("Számítás…", "Computing…") : (info?.blake3 ?? "—")}
        </dd>
        <Fact term="EXIF" value={exif} />
      </dl>
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
