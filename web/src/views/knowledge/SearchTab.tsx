// The search tab: the query, the source and sensitivity filters, the "view as" scope (a filter,
// not a permission) and the document cards.
import { sourceKindText } from "./source-kind";
import { RefreshButton } from "../../components/RefreshButton";
import { Select } from "../../components/Select";
import { stateOptions, withAllOption } from "../../components/select-options";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { DocCard } from "./DocCard";
import { SENSITIVITIES, SOURCE_FILTERS, type BrainDoc } from "./knowledge-rules";

export interface SearchFilters {
  query: string;
  kind: string;
  sensitivity: string;
  agentId: string;
  roleId: string;
}

export interface SearchTabProps {
  docs: BrainDoc[];
  /** The documents could not be read (the view says why): no "No documents." */
  readFailed?: boolean;
  filters: SearchFilters;
  setQuery: (text: string) => void;
  setKind: (kind: string) => void;
  setSensitivity: (level: string) => void;
  setAgentId: (id: string) => void;
  setRoleId: (id: string) => void;
  onRefresh: () => void;
  onPreview: (doc: BrainDoc) => void;
  onAccess: (doc: BrainDoc) => void;
  onOpenSource?: (uri: string) => void;
  onDelete: (doc: BrainDoc) => void;
}

export function SearchTab(props: SearchTabProps) {
  const { tr } = useI18n();
  const { filters } = props;
  return (
    <div className="kb-search">
      <div className="pj-row kb-filters">
        <TextInput
          className="pj-input pj-grow"
          testId="kb-query"
          placeholder={tr("Keresés a tudásbázisban…", "Search the knowledge base…")}
          value={filters.query}
          onValue={props.setQuery}
        />
        <Select
          className="pj-input"
          testId="kb-kind"
          aria-label={tr("Forrás", "Source")}
          value={filters.kind}
          onChange={props.setKind}
          options={withAllOption(
            tr("Minden forrás", "All sources"),
            SOURCE_FILTERS.filter((name) => name !== "all").map((name) => ({
              value: name,
              label: sourceKindText(name, tr),
            })),
          )}
        />
        <Select
          className="pj-input"
          testId="kb-sensitivity"
          aria-label={tr("Érzékenység", "Sensitivity")}
          value={filters.sensitivity}
          onChange={props.setSensitivity}
          options={withAllOption(tr("Minden szint", "All levels"), stateOptions(SENSITIVITIES, tr))}
        />
      </div>
      <div className="pj-row kb-scope">
        <span className="kb-scope-label" title={tr("Szűrő, nem jogosultság", "A filter, not a permission")}>
          {tr("Nézet mint (szűrő, nem jogosultság):", "View as (a filter, not a permission):")}
        </span>
        {[
          {
            testId: "kb-agent",
            placeholder: tr("Agent azonosító", "Agent id"),
            value: filters.agentId,
            onValue: props.setAgentId,
          },
          {
            testId: "kb-role",
            placeholder: tr("Szerepkör azonosító", "Role id"),
            value: filters.roleId,
            onValue: props.setRoleId,
          },
        ].map((field) => (
          <TextInput key={field.testId} className="pj-input" {...field} />
        ))}
        <RefreshButton className="pj-btn" testId="kb-refresh" onClick={props.onRefresh} />
      </div>
      <ul className="kb-cards" data-testid="kb-results">
        {props.docs.map((doc) => (
          <DocCard
            key={doc.id}
            doc={doc}
            onPreview={props.onPreview}
            onAccess={props.onAccess}
            onOpenSource={props.onOpenSource}
            onDelete={props.onDelete}
          />
        ))}
        {props.docs.length === 0 && !props.readFailed && (
          <li className="kb-empty">{tr("Nincs találat.", "No documents.")}</li>
        )}
      </ul>
    </div>
  );
}
