// The sub-projects tab: a form that makes a child of the selected project from a department
// preset and a board template, and a card per child with its numbers, open and delete.
import { Plus } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { shownColour } from "../../helpers/shown-colour";
import {
  BOARD_TEMPLATES,
  DEPARTMENT_PRESETS,
  departmentLabel,
  presetBoard,
  progress,
  usableBoards,
  type Project,
} from "./project-rules";
import { DeleteIconButton, DepartmentField } from "./ProjectInputs";
import { LabelledTextInput } from "../../components/LabelledText";
import { SubmitForm } from "../../components/SubmitForm";

export interface SubprojectsPanelProps {
  project: Project;
  /** Drawn but not shown while another tab is open, so a half-typed form waits for the user's return. */
  hidden?: boolean;
  projects: Project[];
  onCreate: (body: Record<string, unknown>) => Promise<boolean>;
  onOpen: (id: string) => void;
  onDelete: (project: Project) => void;
  /** A creation runs: the create button waits. */
  busy?: boolean;
}

export function SubprojectsPanel({
  project,
  projects,
  onCreate,
  onOpen,
  onDelete,
  busy = false,
  hidden,
}: SubprojectsPanelProps) {
  const { tr, isHu } = useI18n();
  const [name, setName] = useState("");
  const [department, setDepartment] = useState("finance");
  const [color, setColor] = useState("#059669");
  const [template, setTemplate] = useState("finance");
  const children = projects.filter((p) => p.parent_id === project.id && p.id !== project.id);

  const choosePreset = (id: string, withName: boolean) => {
    const preset = DEPARTMENT_PRESETS.find((p) => p.id === id);
    setDepartment(id);
    if (!preset) return;
    setColor(preset.color);
    setTemplate(preset.template);
    if (withName) setName(`${project.name} · ${preset.label[isHu ? 0 : 1]}`);
  };
  const create = async () => {
    if (!name.trim()) return;
    const created = await onCreate({
      name: name.trim(),
      client_name: project.client_name,
      owner_name: project.owner_name,
      parent_id: project.id,
      department,
      color,
      boards: [presetBoard(template, isHu)],
    });
    if (created) setName("");
  };

  return (
    <div className={`pj-pane${hidden ? " pj-hidden" : ""}`} data-testid="pj-subprojects">
      <SubmitForm className="fc-card pj-form" testId="pj-subproject-form" onSubmit={() => void create()}>
        <div className="pj-chips">
          {DEPARTMENT_PRESETS.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className={`pj-chip${department === preset.id ? " on" : ""}`}
              data-testid="pj-preset-chip"
              data-preset={preset.id}
              style={{ borderColor: preset.color }}
              onClick={() => choosePreset(preset.id, true)}
            >
              {preset.label[isHu ? 0 : 1]}
            </button>
          ))}
        </div>
        <div className="pj-grid">
          <LabelledTextInput label={tr("Név", "Name")} testId="pj-subproject-name" value={name} onValue={setName} />
          <DepartmentField
            testId="pj-subproject-department"
            value={department}
            onChange={(id) => choosePreset(id, false)}
          />
          <label>
            {tr("Tábla sablon", "Board template")}
            <select data-testid="pj-subproject-template" value={template} onChange={(e) => setTemplate(e.target.value)}>
              {BOARD_TEMPLATES.map((t) => (
                <option key={t.id} value={t.id} title={t.description[isHu ? 0 : 1]}>
                  {t.label[isHu ? 0 : 1]}
                </option>
              ))}
            </select>
          </label>
          <LabelledTextInput label={tr("Szín", "Colour")} type="color" value={color} onValue={setColor} />
        </div>
        <div className="pj-row">
          <span className="pj-grow" />
          <button type="submit" className="primary" data-testid="pj-subproject-create" disabled={!name.trim() || busy}>
            <Plus size={14} /> {tr("Alprojekt létrehozása", "Create sub-project")}
          </button>
        </div>
      </SubmitForm>
      <ul className="pj-list">
        {children.map((child) => {
          const counts = progress(child, tr);
          const grandChildren = projects.filter((p) => p.parent_id === child.id && p.id !== child.id).length;
          return (
            <li key={child.id} data-testid="pj-subproject" data-name={child.name}>
              <span className="pj-dot" style={{ background: shownColour(child.color) }} />
              <div className="pj-grow">
                <strong>{child.name}</strong>
                {child.department && <span className="fc-badge">{departmentLabel(child.department, isHu)}</span>}
                <div className="pj-bar">
                  <div style={{ width: `${counts.percent}%`, background: shownColour(child.color) }} />
                </div>
                <span className="fc-muted">
                  {counts.done}/{counts.total} · {counts.percent}% · {tr("Táblák", "Boards")}:{" "}
                  {usableBoards(child, tr).length} · {tr("Alprojektek", "Sub-projects")}: {grandChildren}
                </span>
              </div>
              <button type="button" data-testid="pj-subproject-open" onClick={() => onOpen(child.id)}>
                {tr("Megnyitás", "Open")}
              </button>
              <DeleteIconButton label={tr("Projekt törlése", "Delete project")} onClick={() => onDelete(child)} />
            </li>
          );
        })}
      </ul>
    </div>
  );
}
