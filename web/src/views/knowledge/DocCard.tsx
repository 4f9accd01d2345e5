// One document of the search list: a coloured edge by sensitivity, its title, kind, level, PII
// badge, source location and machine, update date, the opening of its redacted text, and the
// preview, access, open-in-commander and delete buttons.
import { sourceKindText } from "./source-kind";
import { Eye, FileSearch, FolderOpen, Lock, Trash2 } from "lucide-react";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { cardEdgeColour, cardExcerpt, type BrainDoc } from "./knowledge-rules";

export interface DocCardProps {
  doc: BrainDoc;
  onPreview: (doc: BrainDoc) => void;
  onAccess: (doc: BrainDoc) => void;
  onOpenSource?: (uri: string) => void;
  onDelete: (doc: BrainDoc) => void;
}

export function DocCard({ doc, onPreview, onAccess, onOpenSource, onDelete }: DocCardProps) {
  const { tr, trf, bcp47 } = useI18n();
  const local = doc.source_uri.startsWith("local://");
  return (
    <li
      className="kb-card"
      data-testid="kb-doc"
      data-title={doc.title}
      data-edge={cardEdgeColour(doc.sensitivity)}
      style={{ borderLeftColor: cardEdgeColour(doc.sensitivity) }}
    >
      <div className="kb-doc-title">
        <FileSearch size={14} /> {doc.title}
      </div>
      <div className="kb-doc-meta">
        <span>{sourceKindText(doc.source_kind, tr)}</span>
        <span className={`kb-level ${doc.sensitivity}`}>{stateText(doc.sensitivity, tr)}</span>
        {doc.pii_tokens_count > 0 && (
          <span className="kb-tag" data-testid="kb-doc-pii">
            {trf("{0} PII token", "{0} PII tokens", [doc.pii_tokens_count])}
          </span>
        )}
      </div>
      <div className="kb-doc-source" data-testid="kb-doc-source">
        <span className="kb-path">{doc.source_uri}</span>
        {doc.source_machine && <span> · {doc.source_machine}</span>}
        {doc.updated_at_ms > 0 && <span> · {new Date(doc.updated_at_ms).toLocaleString(bcp47)}</span>}
      </div>
      <p className="kb-excerpt" data-testid="kb-doc-excerpt">
        {cardExcerpt(doc.markdown_anonymized)}
      </p>
      <div className="pj-row kb-card-actions">
        <button className="pj-btn" data-testid="kb-doc-preview" onClick={() => onPreview(doc)}>
          <Eye size={14} /> {tr("Előnézet", "Preview")}
        </button>
        <button className="pj-btn" data-testid="kb-doc-access" onClick={() => onAccess(doc)}>
          <Lock size={14} /> {tr("Hozzáférés", "Access")}
        </button>
        {local && onOpenSource && (
          <button
            className="pj-btn"
            data-testid="kb-doc-open"
            aria-label={tr("Megnyitás a fájlkezelőben", "Open in the file commander")}
            title={tr("Megnyitás a fájlkezelőben", "Open in the file commander")}
            onClick={() => onOpenSource(doc.source_uri)}
          >
            <FolderOpen size={14} />
          </button>
        )}
        <button
          className="pj-btn danger"
          data-testid="kb-doc-delete"
          aria-label={tr("Törlés", "Delete")}
          onClick={() => onDelete(doc)}
        >
          <Trash2 size={14} />
        </button>
      </div>
    </li>
  );
}
