// The project datasheet ("overview" tab): the project's fields, its team members as chips and the
// Markdown description with a live preview; saved only when something changed.
import { X } from "lucide-react";
import { useState } from "react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { useI18n } from "../../i18n/I18nProvider";
import type { ContactRow } from "./project-data";
import { descendantIds, type Project } from "./project-rules";
import { addOnEnter, DepartmentField, ParentField, PriorityField } from "./ProjectInputs";
import { IconButton } from "../../components/IconButton";
import { TextInput } from "../../components/TextInput";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { SubmitForm } from "../../components/SubmitForm";
import { commaList } from "../../helpers/typed-lists";

export interface DatasheetPanelProps {
  project: Project;
  projects: Project[];
  contacts: ContactRow[];
  onSave: (body: Record<string, unknown>) => Promise<boolean>;
  showToast: (text: string) => void;
  /** Drawn but not shown while another tab is open, so an unsaved edit waits for the user's return. */
  hidden?: boolean;
}

export function DatasheetPanel({ project, projects, contacts, onSave, showToast, hidden }: DatasheetPanelProps) {
  const { tr } = useI18n();
  const [draft, setDraft] = useState({
    name: project.name,
    description: project.description,
    client_name: project.client_name,
    owner_name: project.owner_name,
    start_date: project.start_date,
    due_date: project.due_date,
    budget: project.budget,
    priority: project.priority,
    repository_url: project.repository_url,
    department: project.department,
    parent_id: project.parent_id,
    tags: project.tags.join(", "),
  });
  const [members, setMembers] = useState<string[]>(project.members);
  const [member, setMember] = useState("");
  const [dirty, setDirty] = useState(false);
  const excluded = descendantIds(projects, project.id);
  const set = (change: Partial<typeof draft>) => {
    setDraft((d) => ({ ...d, ...change }));
    setDirty(true);
  };
  const addMember = (name: string) => {
    const value = name.trim();
    if (!value) return;
    if (!members.includes(value)) {
      setMembers((list) => [...list, value]);
      setDirty(true);
    }
    setMember("");
  };
  const text = (key: keyof typeof draft, hu: string, en: string, type = "text") => (
    <LabelledTextInput
      label={tr(hu, en)}
      type={type}
      testId={`pj-datasheet-${key}`}
      value={draft[key]}
      onValue={(value) => set({ [key]: value })}
    />
  );
  return (
    <SubmitForm
      className={`pj-pane${hidden ? " pj-hidden" : ""}`}
      testId="pj-datasheet"
      onSubmit={() => {
        // Enter in a field saves only what the save button would: an edited, named sheet.
        if (!dirty || !draft.name.trim()) return;
        void onSave({
          name: draft.name.trim(),
          description: draft.description,
          client_name: draft.client_name.trim(),
          owner_name: draft.owner_name.trim(),
          priority: draft.priority,
          start_date: draft.start_date,
          due_date: draft.due_date,
          budget: draft.budget.trim(),
          repository_url: draft.repository_url.trim(),
          parent_id: draft.parent_id,
          department: draft.department,
          tags: commaList(draft.tags),
          members,
        }).then((saved) => {
          if (!saved) return;
          setDirty(false);
          showToast(tr("Projekt adatlap elmentve.", "Project datasheet saved."));
        });
      }}
    >
      <div className="pj-grid">
        {text("name", "Név", "Name")}
        {text("client_name", "Ügyfél", "Client")}
        {text("owner_name", "Felelős", "Owner")}
        {text("start_date", "Kezdés", "Start", "date")}
        {text("due_date", "Határidő", "Due date", "date")}
        {text("budget", "Költségkeret", "Budget")}
        <PriorityField value={draft.priority} onChange={(priority) => set({ priority })} />
        {text("repository_url", "Tároló", "Repository")}
        <DepartmentField
          testId="pj-datasheet-department"
          value={draft.department}
          onChange={(department) => set({ department })}
          withNone
          keepUnknown
        />
        <ParentField
          testId="pj-datasheet-parent"
          value={draft.parent_id}
          onChange={(parent_id) => set({ parent_id })}
          projects={projects.filter((p) => !excluded.has(p.id))}
        />
        {text("tags", "Címkék", "Tags")}
        <label>
          {tr("Tagok", "Members")}
          <TextInput
            testId="pj-datasheet-member"
            list="pj-member-choices"
            value={member}
            placeholder={tr("Név + Enter", "Name + Enter")}
            onValue={setMember}
            onKeyDown={addOnEnter(() => addMember(member))}
          />
          <datalist id="pj-member-choices">
            {contacts.map((c) => (
              <option key={c.id} value={c.name} />
            ))}
          </datalist>
        </label>
      </div>
      <div className="pj-chips" data-testid="pj-members">
        {members.map((name) => (
          <span key={name} className="pj-chip" data-testid="pj-member" data-name={name}>
            {name}
            <IconButton
              label={tr("Eltávolítás", "Remove")}
              onClick={() => {
                setMembers((list) => list.filter((m) => m !== name));
                setDirty(true);
              }}
            >
              <X size={11} />
            </IconButton>
          </span>
        ))}
      </div>
      <div className="pj-wide pj-split">
        <LabelledTextArea
          label={tr("Leírás", "Description")}
          rows={8}
          testId="pj-datasheet-description"
          value={draft.description}
          onValue={(value) => set({ description: value })}
        />
        <div className="pj-description-preview" data-testid="pj-datasheet-preview">
          <MarkdownPreview content={draft.description} />
        </div>
      </div>
      <div className="pj-row">
        <span className="pj-grow" />
        <button
          type="submit"
          className="primary"
          data-testid="pj-datasheet-save"
          disabled={!dirty || !draft.name.trim()}
        >
          {tr("Adatlap mentése", "Save datasheet")}
        </button>
      </div>
    </SubmitForm>
  );
}
