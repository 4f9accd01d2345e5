// The board editor: name, description, colour, templates and the ordered columns of one board.
// Saving moves the tasks of removed columns to the first column before the boards are stored.
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import {
  BOARD_COLORS,
  BOARD_TEMPLATES,
  boardFromTemplate,
  generatedId,
  type KanbanBoard,
  type KanbanColumn,
} from "./project-rules";
import { AddRow, ColorSwatches, DeleteIconButton } from "./ProjectInputs";
import { ProjectDialog } from "./ProjectDialog";
import { IconButton } from "../../components/IconButton";
import { TextInput } from "../../components/TextInput";
import { LabelledTextInput } from "../../components/LabelledText";
import { Checkbox } from "../../components/Checkbox";

export interface BoardEditorProps {
  board: KanbanBoard | null;
  canDelete: boolean;
  onClose: () => void;
  onSave: (board: KanbanBoard) => Promise<void>;
  onDelete: (board: KanbanBoard) => Promise<void>;
}

export function BoardEditor(props: BoardEditorProps) {
  const { tr, isHu } = useI18n();
  const start = props.board ?? { ...boardFromTemplate(BOARD_TEMPLATES[0], isHu), name: "", description: "" };
  const [name, setName] = useState(start.name);
  const [description, setDescription] = useState(start.description);
  const [color, setColor] = useState(start.color);
  const [columns, setColumns] = useState<KanbanColumn[]>(start.columns);
  const [newColumn, setNewColumn] = useState("");
  const [boardId, setBoardId] = useState(start.id);

  // A board being edited keeps its id and every column gets a new one (so its tasks move to the
  // new first column on save); a new board is made afresh from the template.
  const loadTemplate = (id: string) => {
    const template = BOARD_TEMPLATES.find((t) => t.id === id);
    if (!template) return;
    const made = boardFromTemplate(template, isHu, props.board?.id);
    setBoardId(made.id);
    setColumns(made.columns);
    setColor(made.color);
    if (!props.board || !name.trim()) {
      setName(made.name);
      setDescription(made.description);
    }
  };
  const move = (index: number, step: number) =>
    setColumns((list) => {
      const next = [...list];
      const target = index + step;
      if (target < 0 || target >= next.length) return list;
      [next[index], next[target]] = [next[target], next[index]];
      return next;
    });
  const change = (index: number, patch: Partial<KanbanColumn>) =>
    setColumns((list) => list.map((column, i) => (i === index ? { ...column, ...patch } : column)));
  const addColumn = () => {
    const text = newColumn.trim();
    if (!text) return;
    setColumns((list) => [
      ...list,
      { id: generatedId("col", text), name: text, color: BOARD_COLORS[list.length % 8], is_done: false },
    ]);
    setNewColumn("");
  };
  const save = () => {
    const kept = columns.map((c) => ({ ...c, name: c.name.trim() })).filter((c) => c.name !== "");
    if (!name.trim() || kept.length === 0) return;
    void props.onSave({ id: boardId, name: name.trim(), description, color, columns: kept }).catch(() => {});
  };

  return (
    <ProjectDialog
      title={props.board ? tr("Tábla szerkesztése", "Edit board") : tr("Új tábla", "New board")}
      testId="pj-board-editor"
      onClose={props.onClose}
      onSubmit={save}
      saveTestId="pj-board-save"
      deleteButton={
        props.board &&
        props.canDelete && (
          <button
            type="button"
            className="danger"
            data-testid="pj-board-delete"
            onClick={() => void props.onDelete(props.board!).catch(() => {})}
          >
            <Trash2 size={13} /> {tr("Tábla törlése", "Delete board")}
          </button>
        )
      }
    >
      <div className="pj-grid">
        <LabelledTextInput label={tr("Név", "Name")} testId="pj-board-name" value={name} onValue={setName} />
        <LabelledTextInput label={tr("Leírás", "Description")} value={description} onValue={setDescription} />
      </div>
      <div className="pj-row pj-wide">
        <ColorSwatches colors={BOARD_COLORS} value={color} onChange={setColor} />
      </div>
      <div className="pj-row pj-wide">
        {BOARD_TEMPLATES.map((template) => (
          <button
            key={template.id}
            type="button"
            className="pj-chip"
            data-testid="pj-board-template"
            data-template={template.id}
            title={isHu ? template.description[0] : template.description[1]}
            onClick={() => loadTemplate(template.id)}
          >
            {isHu ? template.label[0] : template.label[1]}
          </button>
        ))}
      </div>
      <fieldset className="pj-wide">
        <legend>{tr("Oszlopok", "Columns")}</legend>
        {columns.map((column, index) => (
          <div key={column.id} className="pj-row" data-testid="pj-board-column">
            <IconButton onClick={() => move(index, -1)} label={tr("Feljebb", "Move up")} disabled={index === 0}>
              <ArrowUp size={13} />
            </IconButton>
            <IconButton
              onClick={() => move(index, 1)}
              label={tr("Lejjebb", "Move down")}
              disabled={index === columns.length - 1}
            >
              <ArrowDown size={13} />
            </IconButton>
            <TextInput type="color" value={column.color} onValue={(value) => change(index, { color: value })} />
            <TextInput className="pj-grow" value={column.name} onValue={(value) => change(index, { name: value })} />
            <Checkbox
              className="pj-inline"
              checked={column.is_done}
              onChange={(checked) => change(index, { is_done: checked })}
              label={tr("Kész", "Done")}
            />
            <DeleteIconButton
              label={tr("Oszlop törlése", "Delete column")}
              disabled={columns.length <= 1}
              onClick={() => setColumns((list) => list.filter((_, i) => i !== index))}
            />
          </div>
        ))}
        <AddRow
          testId="pj-board-column-new"
          value={newColumn}
          placeholder={tr("Új oszlop…", "New column…")}
          onValue={setNewColumn}
          onAdd={addColumn}
        />
      </fieldset>
    </ProjectDialog>
  );
}
