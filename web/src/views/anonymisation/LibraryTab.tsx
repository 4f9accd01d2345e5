// The anonymisation view's library: the anonymised items found by text and media kind, and the
// chosen one with its source, tags, entity mappings and Markdown, rehydrated locally on request.
import { ArrowLeft, BookOpen, Eye, ShieldCheck, Trash2 } from "lucide-react";
import { ReadFailure } from "../../components/ReadFailure";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { MEDIA_FILTER_NAMES, MEDIA_FILTERS } from "./anonymisation-rules";
import type { Palquinder } from "./usePalquinder";

export function LibraryTab({ palquinder }: { palquinder: Palquinder }) {
  const { tr, trf, chosen } = palquinder;
  return (
    <div className="aq-body aq-library">
      <div className="pj-row">
        <TextInput
          className="pj-input pj-grow"
          testId="aq-query"
          placeholder={tr("Keresés", "Search")}
          value={palquinder.query}
          onValue={palquinder.setQuery}
        />
        <Select
          className="pj-input"
          testId="aq-media"
          value={palquinder.media}
          onChange={(value) => palquinder.setMedia(value)}
          options={MEDIA_FILTERS.map((value) => ({ value, label: tr(...MEDIA_FILTER_NAMES[value]) }))}
        />
        <button className="pj-btn" data-testid="aq-open-knowledge" onClick={palquinder.openKnowledge}>
          <BookOpen size={14} /> {tr("Tudásbázis", "Knowledge base")}
        </button>
      </div>
      <div className="aq-split">
        {/* On a phone the list gives way to the chosen item. */}
        {!(palquinder.phone && chosen) && (
          <ul className="aq-list" data-testid="aq-items">
            {palquinder.visible.map((item) => (
              <li key={item.id} className={chosen?.id === item.id ? "on" : ""}>
                {/* A button, so that an item is chosen from the keyboard too. */}
                <button
                  type="button"
                  className="aq-item-pick"
                  data-testid="aq-item"
                  data-name={item.file_name}
                  aria-current={chosen?.id === item.id ? "true" : undefined}
                  onClick={() => palquinder.choose(item.id)}
                >
                  <strong>{item.file_name}</strong>
                  <span className="aq-muted">
                    .{item.ext} · {item.pii_tokens_count} PII
                    {item.secrets_redacted_count
                      ? ` · ${trf("{0} titok", "{0} secrets", [item.secrets_redacted_count])}`
                      : ""}
                    {item.faces_redacted_count
                      ? ` · ${trf("{0} kitakart arc", "{0} faces blurred", [item.faces_redacted_count])}`
                      : ""}
                  </span>
                </button>
              </li>
            ))}
            {palquinder.itemsFailure && (
              <li>
                <ReadFailure
                  error={palquinder.itemsFailure}
                  onRetry={() => void palquinder.reload()}
                  testId="aq-items-failed"
                />
              </li>
            )}
            {!palquinder.itemsFailure && palquinder.visible.length === 0 && (
              <li className="aq-muted">
                {tr("Még nincs anonimizált elem a keresőben", "No anonymized items indexed yet")}
              </li>
            )}
          </ul>
        )}
        {chosen && (
          <div className="aq-item" data-testid="aq-chosen">
            <div className="pj-row">
              {palquinder.phone && (
                <button className="pj-btn" data-testid="aq-back" onClick={palquinder.back}>
                  <ArrowLeft size={14} /> {tr("Vissza", "Back")}
                </button>
              )}
              <strong className="pj-grow">{chosen.file_name}</strong>
              {chosen.media_kind === "image" && (
                <button
                  className="pj-btn"
                  data-testid="aq-open-faces"
                  onClick={() => void palquinder.openItemPhoto(chosen)}
                >
                  <Eye size={14} /> {tr("Arckockázó", "Face pixelator")}
                </button>
              )}
              {chosen.media_kind === "document" && (
                <button className="pj-btn" data-testid="aq-rehydrate" onClick={() => void palquinder.toggleRehydrate()}>
                  <ShieldCheck size={14} />{" "}
                  {palquinder.rehydrated === null
                    ? tr("Visszafejtés", "Rehydrate")
                    : tr("Anonim nézet", "Anonymised view")}
                </button>
              )}
              <button className="pj-btn danger" data-testid="aq-delete" onClick={() => void palquinder.remove()}>
                <Trash2 size={14} />
              </button>
            </div>
            <div className="aq-muted">{chosen.source_path}</div>
            {chosen.output_md_path && (
              <div className="aq-muted">{trf("Kimeneti .md: {0}", "Saved .md: {0}", [chosen.output_md_path])}</div>
            )}
            <div className="aq-tags">
              {chosen.tags.map((tag) => (
                <span key={tag}>#{tag}</span>
              ))}
            </div>
            {chosen.entity_mappings.length > 0 && (
              <ul className="aq-mappings" data-testid="aq-mappings">
                {chosen.entity_mappings.map((mapping) => (
                  <li key={`${mapping.anon_id}-${mapping.field_kind}`}>
                    <code>{mapping.anon_id}</code> {mapping.field_kind} {mapping.masked_preview}
                  </li>
                ))}
              </ul>
            )}
            <div className="aq-markdown" data-testid="aq-markdown">
              <MarkdownPreview content={palquinder.rehydrated ?? chosen.markdown_anonymized} />
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
