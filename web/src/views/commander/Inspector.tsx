// The inspector side pane (triple and focus layouts) and the file information dialog.
import { Archive, File, FileText, Film, Folder, Image, Music } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { formatBytes } from "../../helpers/format";
import { rawFileUrl } from "../../shell/addresses";
import * as files from "./file-api";
import type { FileEntry } from "./pane-rules";
import { Fact } from "../../components/Fact";
import { keyLabel } from "../../helpers/keyboard";
import { useCopyToClipboard } from "./copy-to-clipboard";

const kHashLimit = 33_554_432;

const kImages = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"];

// The service writes every field, null where it has nothing (no lines for a folder or a binary
// file, no digest before hashing, no EXIF).
export interface InspectAnswer {
  size?: number | null;
  line_count?: number | null;
  blake3?: string | null;
  exif?: { date_taken?: string | null; camera_make?: string | null; camera_model?: string | null } | null;
}

/** The icon of a file without a picture or text preview, by the kind the service guessed. */
function PreviewIcon({ mimeHint }: { mimeHint: string | undefined }) {
  const hint = (mimeHint ?? "").toLowerCase();
  const icon = { size: 28, "aria-hidden": true } as const;
  if (hint.startsWith("image/")) return <Image {...icon} />;
  if (hint.startsWith("video/")) return <Film {...icon} />;
  if (hint.startsWith("audio/")) return <Music {...icon} />;
  if (/zip|tar|gzip|compressed|archive|7z|rar/.test(hint)) return <Archive {...icon} />;
  if (hint.startsWith("text/") || /pdf|json|xml|document/.test(hint)) return <FileText {...icon} />;
  return <File {...icon} />;
}

function redundancyText(redundancy: string | undefined): string {
  if (redundancy === "green_three_plus") return "🟢 3+ copies";
  if (redundancy === "yellow_two_copies") return "🟡 2 copies";
  if (redundancy === "red_one_copy") return "🔴 1 copy";
  return "⚪ Local";
}

/** What the inspector learnt of one entry: the service's answer, a text preview, an image. */
interface EntryDetails {
  uri: string;
  info: InspectAnswer | null;
  text: string | null;
  mimeHint: string | undefined;
  image: string | null;
}
const kNoDetails: EntryDetails = { uri: "", info: null, text: null, mimeHint: undefined, image: null };

export function Inspector({
  entry,
  onView,
  onEdit,
  onMultiRename,
}: {
  entry: FileEntry | undefined;
  onView: (entry: FileEntry) => void;
  onEdit: (entry: FileEntry) => void;
  onMultiRename: (entry: FileEntry) => void;
}) {
  const { tr } = useI18n();
  const [copied, copy] = useCopyToClipboard(1500);
  const uri = entry?.uri ?? "";
  // The details are kept with the entry they describe: right after the cursor moves, before the
  // new entry's answers come, nothing of the previous entry shows (its digest to copy, its text).
  const [details, setDetails] = useState<EntryDetails>({ ...kNoDetails, uri });
  const { info, text, mimeHint, image } = details.uri === uri ? details : kNoDetails;
  // Answers for an entry the cursor has left are dropped.
  const shownUri = useRef(uri);
  shownUri.current = uri;
  const detail = (of: string, change: Partial<EntryDetails>) => {
    if (shownUri.current !== of) return;
    setDetails((current) => ({ ...(current.uri === of ? current : { ...kNoDetails, uri: of }), ...change }));
  };
  useEffect(() => {
    if (!entry) return;
    let live = true;
    if (entry.uri.startsWith("local://")) {
      void files
        .opsInspect(entry.uri, !entry.is_dir && entry.size <= kHashLimit)
        .then((answer) => live && detail(entry.uri, { info: answer }))
        .catch(() => {});
    }
    if (!entry.is_dir) {
      if (kImages.includes(entry.extension.toLowerCase()))
        void rawFileUrl(entry.uri)
          .then((url) => live && detail(entry.uri, { image: url }))
          .catch(() => {});
      else
        void files
          .preview(entry.uri)
          .then((answer) => {
            if (!live) return;
            const snippet = answer?.is_text === false ? "" : String(answer?.text_preview ?? "");
            detail(entry.uri, { text: snippet === "" ? null : snippet.slice(0, 1400), mimeHint: answer?.mime_hint });
          })
          .catch(() => {});
    }
    return () => {
      live = false;
    };
  }, [uri]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!entry) return <aside className="fc-inspector" data-testid="inspector" />;
  const digest = info?.blake3;
  const exif = [info?.exif?.date_taken, info?.exif?.camera_make, info?.exif?.camera_model].filter(Boolean);
  return (
    <aside className="fc-inspector" data-testid="inspector">
      <h4>{entry.name}</h4>
      {image ? (
        <img src={image} alt="" className="fc-inspector-image" />
      ) : text !== null ? (
        <pre className="fc-inspector-text">{text}</pre>
      ) : (
        <div className="fc-inspector-icon" data-testid="inspector-icon">
          {entry.is_dir ? (
            <Folder size={28} />
          ) : (
            <>
              <PreviewIcon mimeHint={mimeHint} /> {(entry.extension || "FILE").toUpperCase()}
            </>
          )}
        </div>
      )}
      <dl>
        <dt>{tr("Méret", "Size")}</dt>
        <dd>{formatBytes(info?.size ?? entry.size)}</dd>
        <Fact term={tr("Sorok", "Lines")} value={info?.line_count} />
        <dt>3-2-1</dt>
        <dd>{redundancyText(entry.badges?.redundancy)}</dd>
        <Fact term={tr("Megosztás", "Sharing")} value={entry.badges?.share_mode} />
        <Fact term="EXIF" value={exif.join(" · ")} />
        <dt>BLAKE3</dt>
        <dd>
          {digest ? (
            <button type="button" onClick={() => copy("digest", digest)}>
              {digest.length > 26 ? `${digest.slice(0, 18)}…${digest.slice(-8)}` : digest}
              {copied ? " ✓" : ""}
            </button>
          ) : !entry.is_dir && entry.uri.startsWith("local://") ? (
            <button
              type="button"
              onClick={() =>
                void files
                  .opsInspect(entry.uri, true)
                  .then((answer) => detail(entry.uri, { info: answer }))
                  .catch(() => {})
              }
            >
              {tr("BLAKE3 számítása", "Compute BLAKE3")}
            </button>
          ) : (
            "—"
          )}
        </dd>
      </dl>
      <div className="fc-chips">
        {!entry.is_dir && (
          <button type="button" onClick={() => onView(entry)}>
            <kbd>F3</kbd> {tr("Nézet", "View")}
          </button>
        )}
        {!entry.is_dir && (
          <button type="button" onClick={() => onEdit(entry)}>
            <kbd>F4</kbd> {tr("Szerkesztés", "Edit")}
          </button>
        )}
        {entry.uri.startsWith("local://") && (
          <button type="button" onClick={() => onMultiRename(entry)}>
            <kbd>{keyLabel("Ctrl+M")}</kbd> {tr("Csoportos átnevezés", "Multi-rename")}
          </button>
        )}
      </div>
    </aside>
  );
}
