// The access simulator: the documents an agent and a role would be shown (a filter, not a
// permission), listed again whenever either choice changes.
import { ReadFailure } from "../../components/ReadFailure";
import { sourceKindText } from "./source-kind";
import { FileSearch } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../../components/error-text";
import { Select, type SelectOption } from "../../components/Select";
import { namedOptions } from "../../components/select-options";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { searchQuery, type BrainDoc, type Named } from "./knowledge-rules";

/** "Any" first, then each agent or role by its name. */
function anyThenNamed(any: string, named: readonly Named[]): SelectOption<string>[] {
  return [{ value: "", label: any }, ...namedOptions(named)];
}

export interface ScopeTabProps {
  /** The list is asked for only while the tab is shown. */
  active: boolean;
  roles: Named[];
  agents: Named[];
  toast: (text: string) => void;
}

export function ScopeTab({ active, roles, agents, toast }: ScopeTabProps) {
  const { tr } = useI18n();
  const [simAgent, setSimAgent] = useState("");
  const [simRole, setSimRole] = useState("");
  const [simDocs, setSimDocs] = useState<BrainDoc[]>([]);
  // Why the list could not be read, until a read succeeds: said in place of "No visible documents."
  const [readError, setReadError] = useState("");
  useEffect(() => {
    if (!active) return;
    let current = true;
    // An empty choice sends no filter.
    const query_ = searchQuery("", "all", "all", simAgent, simRole);
    api
      .brainDocsList({ query: { ...query_, limit: 100 } })
      .then((list) => {
        if (!current) return;
        setSimDocs(list as BrainDoc[]);
        setReadError("");
      })
      .catch((failure) => {
        if (!current) return;
        // The list of the choice before would pass for this one's: it goes, and the list says why.
        setSimDocs([]);
        setReadError(errorText(failure));
      });
    return () => {
      current = false;
    };
  }, [active, simAgent, simRole, toast]);
  return (
    <div className="kb-panel" data-testid="kb-simulator">
      <p className="kb-hint">
        {tr(
          "Mit látna egy agent és szerepkör a tudásbázisból. Szűrő, nem jogosultság: név nélkül minden dokumentum látszik.",
          "What an agent and a role would be shown of the knowledge base. A filter, not a permission: without one every document shows.",
        )}
      </p>
      <div className="pj-row">
        <Select
          className="pj-input"
          testId="kb-sim-agent"
          value={simAgent}
          onChange={setSimAgent}
          options={anyThenNamed(tr("Bármely agent", "Any agent"), agents)}
        />
        <Select
          className="pj-input"
          testId="kb-sim-role"
          value={simRole}
          onChange={setSimRole}
          options={anyThenNamed(tr("Bármely szerepkör", "Any role"), roles)}
        />
        <span data-testid="kb-sim-count">
          {simDocs.length} {tr("látható dokumentum", "visible documents")}
        </span>
      </div>
      <ul className="kb-list" data-testid="kb-sim-results">
        {simDocs.map((doc) => (
          <li key={doc.id} data-testid="kb-sim-doc" data-title={doc.title}>
            <div className="kb-doc-title">
              <FileSearch size={14} /> {doc.title}
            </div>
            <div className="kb-doc-meta">
              <span className={`kb-level ${doc.sensitivity}`}>{stateText(doc.sensitivity, tr)}</span>
              <span>{sourceKindText(doc.source_kind, tr)}</span>
            </div>
          </li>
        ))}
        {readError && (
          <li>
            <ReadFailure error={readError} />
          </li>
        )}
        {simDocs.length === 0 && !readError && (
          <li className="kb-empty">{tr("Nincs látható dokumentum.", "No visible documents.")}</li>
        )}
      </ul>
    </div>
  );
}
