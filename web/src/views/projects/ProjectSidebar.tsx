// The projects sidebar: the search, the sub-project tree (flat while searching) with the numbers
// of each row, and the new-project form with its department presets.
import { ReadFailure } from "../../components/ReadFailure";
import { ChevronDown, ChevronRight, Plus, RefreshCw, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { shownColour } from "../../helpers/shown-colour";
import {
  DEPARTMENT_PRESETS,
  PROJECT_COLORS,
  departmentLabel,
  progress,
  projectTree,
  searchProjects,
  type Project,
} from "./project-rules";
import { ColorSwatches, DepartmentField, ParentField, RowText } from "./ProjectInputs";
import { IconButton } from "../../components/IconButton";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { SubmitForm } from "../../components/SubmitForm";

export interface NewProjectForm {
  name: string;
  description: string;
  color: string;
  client_name: string;
  due_date: string;
  parent_id: string;
  department: string;
  tags: string;
}
export const emptyProjectForm = (parent = "", client = ""): NewProjectForm => ({
  name: "",
  description: "",
  color: parent ? "#059669" : PROJECT_COLORS[0],
  client_name: client,
  due_date: "",
  parent_id: parent,
  department: parent ? "finance" : "",
  tags: "",
});

export interface ProjectSidebarProps {
  projects: Project[];
  /** Why the projects could not be read; said in place of the empty list's text. */
  readError?: string;
  selectedId: string;
  hidden: boolean;
  collapsed: Set<string>;
  onToggle: (id: string) => void;
  onSelect: (id: string) => void;
  onReload: () => void;
  onNewForm: (form: NewProjectForm) => void;
  onDelete: (project: Project) => void;
}

export function ProjectSidebar(props: ProjectSidebarProps) {
  const { tr, isHu } = useI18n();
  const { projects } = props;
  const [search, setSearch] = useState("");
  const rows = useMemo(() => {
    if (!search.trim()) {
      // A collapsed row hides every row below it.
      const tree = projectTree(projects);
      const shown = [];
      let hideBelow = -1;
      for (const row of tree) {
        if (hideBelow >= 0 && row.depth > hideBelow) continue;
        hideBelow = props.collapsed.has(row.project.id) ? row.depth : -1;
        shown.push(row);
      }
      return shown;
    }
    return searchProjects(projects, search, isHu).map((p) => ({ project: p, depth: 0 }));
  }, [projects, search, isHu, props.collapsed]);

  return (
    <aside className={`split-sidebar pj-sidebar${props.hidden ? " pj-hidden" : ""}`} data-testid="pj-sidebar">
      <div className="pj-row">
        <RowText
          testId="pj-search"
          value={search}
          placeholder={tr("Projekt keresése…", "Search projects…")}
          onValue={setSearch}
        />
        <IconButton onClick={props.onReload} label={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </IconButton>
        <button
          type="button"
          className="primary"
          data-testid="pj-new-project"
          onClick={() => props.onNewForm(emptyProjectForm())}
        >
          <Plus size={14} /> {tr("Új projekt", "New project")}
        </button>
      </div>
      {props.readError && <ReadFailure error={props.readError} onRetry={props.onReload} />}
      {rows.length === 0 && !props.readError && (
        <p className="fc-muted">{tr("Még nincs projekt.", "No projects yet.")}</p>
      )}
      <ul className="pj-tree">
        {rows.map(({ project: row, depth }) => {
          const counts = progress(row, tr);
          const children = projects.filter((p) => p.parent_id === row.id && p.id !== row.id).length;
          const folded = props.collapsed.has(row.id);
          return (
            <li
              key={row.id}
              className={`pj-tree-row${row.id === props.selectedId ? " on" : ""}`}
              style={{ paddingLeft: 8 + depth * 16 }}
              data-testid="pj-tree-row"
              data-name={row.name}
              data-depth={depth}
            >
              <div className="pj-row">
                {children > 0 && !search.trim() && (
                  <IconButton
                    testId="pj-tree-toggle"
                    aria-expanded={!folded}
                    label={folded ? tr("Kinyitás", "Expand") : tr("Összecsukás", "Collapse")}
                    onClick={() => props.onToggle(row.id)}
                  >
                    {folded ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
                  </IconButton>
                )}
                <button type="button" className="pj-tree-main pj-grow" onClick={() => props.onSelect(row.id)}>
                  <span className="pj-dot" style={{ background: shownColour(row.color) }} />
                  <span className="pj-grow">{row.name}</span>
                  <span className="fc-muted">
                    {counts.done}/{counts.total}
                  </span>
                </button>
              </div>
              <div className="pj-bar">
                <div style={{ width: `${counts.percent}%`, background: shownColour(row.color) }} />
              </div>
              <div className="pj-tree-meta fc-muted">
                {row.department && (
                  <span data-testid="pj-tree-department">{departmentLabel(row.department, isHu)}</span>
                )}
                {children > 0 && <span>↳ {children}</span>}
                {row.client_name && <span>{row.client_name}</span>}
                <IconButton
                  testId="pj-add-subproject"
                  label={tr("Új alprojekt", "New sub-project")}
                  onClick={() => props.onNewForm(emptyProjectForm(row.id, row.client_name))}
                >
                  <Plus size={12} />
                </IconButton>
                <IconButton label={tr("Projekt törlése", "Delete project")} onClick={() => props.onDelete(row)}>
                  <Trash2 size={12} />
                </IconButton>
              </div>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}

export interface ProjectFormProps {
  form: NewProjectForm;
  projects: Project[];
  onChange: (form: NewProjectForm) => void;
  onCancel: () => void;
  onCreate: () => void;
  /** A creation runs: the create button waits. */
  busy?: boolean;
}

export function ProjectForm({ form, projects, onChange, onCancel, onCreate, busy = false }: ProjectFormProps) {
  const { tr, isHu } = useI18n();
  // A preset brings its colour, and its name into an empty name field.
  const choosePreset = (id: string) => {
    const preset = DEPARTMENT_PRESETS.find((p) => p.id === id);
    if (!preset) {
      onChange({ ...form, department: "" });
      return;
    }
    onChange({
      ...form,
      department: id,
      color: preset.color,
      name: form.name.trim() ? form.name : preset.defaultName[isHu ? 0 : 1],
    });
  };
  return (
    <SubmitForm className="fc-card pj-form" testId="pj-project-form" onSubmit={onCreate}>
      <strong>{form.parent_id ? tr("Új alprojekt", "New sub-project") : tr("Új projekt", "New project")}</strong>
      <div className="pj-grid">
        <LabelledTextInput
          label={tr("Név", "Name")}
          testId="pj-project-name"
          value={form.name}
          autoFocus
          onValue={(value) => onChange({ ...form, name: value })}
        />
        <LabelledTextInput
          label={tr("Ügyfél", "Client")}
          value={form.client_name}
          onValue={(value) => onChange({ ...form, client_name: value })}
        />
        <LabelledTextInput
          label={tr("Határidő", "Due date")}
          type="date"
          value={form.due_date}
          onValue={(value) => onChange({ ...form, due_date: value })}
        />
        <ParentField
          testId="pj-project-parent"
          value={form.parent_id}
          onChange={(parent_id) => onChange({ ...form, parent_id })}
          projects={projects}
        />
        <DepartmentField testId="pj-project-department" value={form.department} onChange={choosePreset} withNone />
        <LabelledTextInput
          label={tr("Címkék (vesszővel)", "Tags (comma separated)")}
          value={form.tags}
          onValue={(value) => onChange({ ...form, tags: value })}
        />
      </div>
      <LabelledTextArea
        label={tr("Leírás", "Description")}
        labelClassName="pj-wide"
        rows={2}
        value={form.description}
        onValue={(value) => onChange({ ...form, description: value })}
      />
      <div className="pj-row">
        <ColorSwatches colors={PROJECT_COLORS} value={form.color} onChange={(color) => onChange({ ...form, color })} />
        <span className="pj-grow" />
        <button type="button" onClick={onCancel}>
          {tr("Mégse", "Cancel")}
        </button>
        <button type="submit" className="primary" data-testid="pj-project-create" disabled={!form.name.trim() || busy}>
          {tr("Létrehozás", "Create")}
        </button>
      </div>
    </SubmitForm>
  );
}
