// The rules of the projects view that need no page: boards and their normalisation, done
// statuses and progress, the sub-project tree, which tasks a board shows, generated ids, the
// board templates and the timeline order.
import type {
  KanbanBoardDto,
  KanbanColumnDto,
  ProjectDto,
  ProjectFolderDto,
  ProjectTaskDto,
  TaskAttachmentDto,
  TaskChecklistItemDto,
} from "../../generated/records";

export type KanbanColumn = KanbanColumnDto;
export type KanbanBoard = KanbanBoardDto;
export type ChecklistItem = TaskChecklistItemDto;
export type Attachment = TaskAttachmentDto;
export type ProjectTask = ProjectTaskDto;
export type ProjectFolder = ProjectFolderDto;
export type Project = ProjectDto;

export type Translate = (hu: string, en: string) => string;

export const PRIORITIES = ["low", "medium", "high", "urgent"] as const;
export const PROJECT_STATUSES = ["active", "paused", "archived"] as const;
/** The Hungarian and English names of stored codes, looked up by `labelOf`. */
type CodeNames = Readonly<Record<string, readonly [string, string]>>;

const kPriorityNames: CodeNames = {
  low: ["Alacsony", "Low"],
  medium: ["Közepes", "Medium"],
  high: ["Magas", "High"],
  urgent: ["Sürgős", "Urgent"],
};

const kProjectStatusNames: CodeNames = {
  active: ["Aktív", "Active"],
  paused: ["Szüneteltetve", "Paused"],
  archived: ["Archivált", "Archived"],
};

const kFolderKindNames: CodeNames = {
  local: ["Helyi", "Local"],
  drive: ["Meghajtó", "Drive"],
  p2p: ["Társgép (P2P)", "Peer (P2P)"],
  cloud: ["Felhő", "Cloud"],
};

/** A code's shown name from its table; an unknown code shows as it is. */
function labelOf(names: CodeNames, value: string, tr: Translate): string {
  const pair = Object.hasOwn(names, value) ? names[value] : undefined;
  return pair ? tr(pair[0], pair[1]) : value;
}

/** The shown name of a stored priority (an unknown value shows as it is). */
export function priorityLabel(value: string, tr: Translate): string {
  return labelOf(kPriorityNames, value, tr);
}

/** The shown name of a stored project status (an unknown value shows as it is). */
export function projectStatusLabel(value: string, tr: Translate): string {
  return labelOf(kProjectStatusNames, value, tr);
}

/** The shown name of a folder link's kind (an unknown value shows as it is). */
export function folderKindLabel(value: string, tr: Translate): string {
  return labelOf(kFolderKindNames, value, tr);
}

export const PROJECT_COLORS = ["#2563eb", "#7c3aed", "#059669", "#d97706", "#db2777", "#0891b2"];
export const BOARD_COLORS = ["#2563eb", "#7c3aed", "#059669", "#d97706", "#dc2626", "#0891b2", "#db2777", "#64748b"];

export function defaultBoard(tr: Translate): KanbanBoard {
  return {
    id: "default",
    name: tr("Fő tábla", "Main Board"),
    description: "",
    color: "#2563eb",
    columns: [
      { id: "todo", name: tr("Teendő", "To Do"), color: "#64748b", is_done: false },
      { id: "in_progress", name: tr("Folyamatban", "In Progress"), color: "#2563eb", is_done: false },
      { id: "review", name: tr("Ellenőrzés", "Review"), color: "#d97706", is_done: false },
      { id: "done", name: tr("Kész", "Done"), color: "#16a34a", is_done: true },
    ],
  };
}

const kHungarianDefault = defaultBoard((hu) => hu);

/** The built-in board as the service stores it (Hungarian names) is shown in the current
 *  language; names the user changed stay as they are. */
export function localizedBoard<Board extends Pick<KanbanBoard, "id" | "name" | "columns">>(
  board: Board,
  tr: Translate,
): Board {
  if (board.id !== kHungarianDefault.id) return board;
  const local = defaultBoard(tr);
  return {
    ...board,
    name: board.name === kHungarianDefault.name ? local.name : board.name,
    columns: board.columns.map((column) => {
      const index = kHungarianDefault.columns.findIndex((c) => c.id === column.id && c.name === column.name);
      return index < 0 ? column : { ...column, name: local.columns[index].name };
    }),
  };
}

/** The usable boards (a name and at least one column), else the default board. */
export function usableBoards(project: Pick<Project, "boards"> | null | undefined, tr: Translate): KanbanBoard[] {
  const boards = (project?.boards ?? []).filter((board) => board.name.trim() !== "" && board.columns.length > 0);
  return boards.length > 0 ? boards.map((board) => localizedBoard(board, tr)) : [defaultBoard(tr)];
}

/** The board the tasks tab shows: the chosen one while it is usable, else the first. */
export function shownBoard(boards: readonly KanbanBoard[], chosenId: string | undefined): KanbanBoard {
  return boards.find((board) => board.id === chosenId) ?? boards[0];
}

export function doneStatuses(project: Project, tr: Translate): Set<string> {
  const ids = usableBoards(project, tr).flatMap((board) => board.columns.filter((c) => c.is_done).map((c) => c.id));
  return new Set(ids.length > 0 ? ids : ["done"]);
}

export function progress(project: Project, tr: Translate): { done: number; total: number; percent: number } {
  const done = doneStatuses(project, tr);
  const total = project.tasks.length;
  const finished = project.tasks.filter((task) => done.has(task.status)).length;
  return { done: finished, total, percent: total === 0 ? 0 : Math.round((finished * 100) / total) };
}

export interface TreeRow {
  project: Project;
  depth: number;
}

/** Projects as a tree: under their parent when it exists and is not the project itself; a
 *  project already drawn higher in its branch is not drawn again (parent cycles). */
export function projectTree(projects: readonly Project[]): TreeRow[] {
  const ids = new Set(projects.map((p) => p.id));
  const children = new Map<string, Project[]>();
  const roots: Project[] = [];
  for (const project of projects) {
    const parent = project.parent_id;
    if (parent && parent !== project.id && ids.has(parent)) {
      children.set(parent, [...(children.get(parent) ?? []), project]);
    } else {
      roots.push(project);
    }
  }
  const rows: TreeRow[] = [];
  const walk = (project: Project, depth: number, branch: Set<string>) => {
    if (branch.has(project.id)) return;
    rows.push({ project, depth });
    const next = new Set(branch).add(project.id);
    for (const child of children.get(project.id) ?? []) walk(child, depth + 1, next);
  };
  for (const root of roots) walk(root, 0, new Set());
  return rows;
}

/** The path from the top-level ancestor down to the project. */
export function projectPath(projects: readonly Project[], id: string): Project[] {
  const byId = new Map(projects.map((p) => [p.id, p]));
  const path: Project[] = [];
  const seen = new Set<string>();
  let current = byId.get(id);
  while (current && !seen.has(current.id)) {
    path.unshift(current);
    seen.add(current.id);
    current = current.parent_id ? byId.get(current.parent_id) : undefined;
  }
  return path;
}

/** The project and every project below it. */
export function descendantIds(projects: readonly Project[], id: string): Set<string> {
  const found = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const project of projects) {
      if (!found.has(project.id) && found.has(project.parent_id)) {
        found.add(project.id);
        grew = true;
      }
    }
  }
  return found;
}

/** Tasks the board shows: its own, and on the first board those naming no usable board. */
export function tasksOfBoard(project: Project, board: KanbanBoard, tr: Translate): ProjectTask[] {
  const boards = usableBoards(project, tr);
  const ids = new Set(boards.map((b) => b.id));
  const first = boards[0]?.id === board.id;
  return project.tasks.filter(
    (task) => task.board_id === board.id || (first && (!task.board_id || !ids.has(task.board_id))),
  );
}

/** The column a task stands in: its status, else the board's first column. */
export function columnOf(board: KanbanBoard, task: ProjectTask): string {
  return board.columns.some((column) => column.id === task.status) ? task.status : (board.columns[0]?.id ?? "todo");
}

export interface TaskFilter {
  text: string;
  assignee: string;
  priority: string;
}

export function filterTasks(tasks: readonly ProjectTask[], filter: TaskFilter): ProjectTask[] {
  const needle = filter.text.trim().toLowerCase();
  return tasks.filter(
    (task) =>
      (filter.assignee === "all" || task.assignee === filter.assignee) &&
      (filter.priority === "all" || task.priority === filter.priority) &&
      (!needle || [task.title, task.description, task.assignee].some((field) => field.toLowerCase().includes(needle))),
  );
}

/** Due date as text; tasks without one last, in their order. */
export function timelineOrder(tasks: readonly ProjectTask[]): ProjectTask[] {
  return tasks
    .map((task, index) => ({ task, index, key: task.due_date || "9999-99-99" }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.index - b.index))
    .map((entry) => entry.task);
}

/** The status a list view's done toggle gives a task. */
export function toggledStatus(board: KanbanBoard, done: Set<string>, task: ProjectTask): string {
  if (done.has(task.status)) return board.columns[0]?.id ?? "todo";
  return board.columns.find((c) => c.is_done)?.id ?? board.columns[board.columns.length - 1]?.id ?? "done";
}

export function slugify(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 20);
}

export function generatedId(prefix: "brd" | "col", name: string, random = Math.random): string {
  const slug = slugify(name);
  const tail = Array.from({ length: 5 }, () => Math.floor(random() * 36).toString(36)).join("");
  return slug ? `${prefix}_${slug}_${tail}` : `${prefix}_${tail}`;
}

export interface BoardTemplate {
  id: string;
  label: [string, string];
  description: [string, string];
  color: string;
  columns: Array<[string, string, string, boolean]>;
}

export const BOARD_TEMPLATES: BoardTemplate[] = [
  {
    id: "standard",
    label: ["Általános Kanban", "Standard Kanban"],
    description: ["Klasszikus 4 oszlopos munkafolyamat", "Classic 4-column workflow"],
    color: "#2563eb",
    columns: [
      ["Teendő", "To Do", "#64748b", false],
      ["Folyamatban", "In Progress", "#2563eb", false],
      ["Ellenőrzés", "Review", "#d97706", false],
      ["Kész", "Done", "#16a34a", true],
    ],
  },
  {
    id: "finance",
    label: ["Pénzügy / Számlázás", "Finance / Billing"],
    description: ["Tételek jóváhagyástól a könyvelésig", "Items from approval to reconciliation"],
    color: "#059669",
    columns: [
      ["Tervezett tétel", "Planned", "#64748b", false],
      ["Jóváhagyásra vár", "Pending Approval", "#d97706", false],
      ["Utalás / Számlázás", "Invoicing / Payout", "#2563eb", false],
      ["Könyvelve", "Reconciled", "#16a34a", true],
    ],
  },
  {
    id: "marketing",
    label: ["Marketing & Kampány", "Marketing Campaign"],
    description: ["Ötlettől a kampány kiértékeléséig", "From brief to campaign report"],
    color: "#db2777",
    columns: [
      ["Ötlet / Brief", "Brief / Ideas", "#64748b", false],
      ["Kreatív & Szöveg", "Creative & Copy", "#7c3aed", false],
      ["Ütemezve", "Scheduled", "#d97706", false],
      ["Futó kampány", "Live", "#2563eb", false],
      ["Kiértékelve", "Reported", "#16a34a", true],
    ],
  },
  {
    id: "sales",
    label: ["Sales Pipeline", "Sales Pipeline"],
    description: ["Érdeklődőtől a megnyert üzletig", "From lead to closed deal"],
    color: "#0891b2",
    columns: [
      ["Lead", "Lead", "#64748b", false],
      ["Kapcsolatfelvétel", "Contacted", "#0891b2", false],
      ["Ajánlat küldve", "Proposal Sent", "#2563eb", false],
      ["Tárgyalás", "Negotiation", "#d97706", false],
      ["Megnyert", "Closed Won", "#16a34a", true],
    ],
  },
  {
    id: "manufacturing",
    label: ["Gyártás / Üzem", "Manufacturing / Plant"],
    description: ["Ütemezéstől a késztermékig", "From queue to finished goods"],
    color: "#d97706",
    columns: [
      ["Ütemezve", "Queued", "#64748b", false],
      ["Anyag-előkészítés", "Material Prep", "#0891b2", false],
      ["Gyártás alatt", "In Production", "#2563eb", false],
      ["Minőségellenőrzés", "Quality Check", "#d97706", false],
      ["Késztermék", "Finished Goods", "#16a34a", true],
    ],
  },
  {
    id: "logistics",
    label: ["Logisztika & Szállítás", "Logistics & Shipping"],
    description: ["Beérkezett igénytől a kézbesítésig", "From incoming order to delivery"],
    color: "#7c3aed",
    columns: [
      ["Beérkezett igény", "Incoming", "#64748b", false],
      ["Összekészítés", "Picking & Packing", "#7c3aed", false],
      ["Feladva / Úton", "In Transit", "#2563eb", false],
      ["Vám / Átvétel", "Customs / Dock", "#d97706", false],
      ["Kézbesítve", "Delivered", "#16a34a", true],
    ],
  },
  {
    id: "support",
    label: ["Support / Hibajegyek", "Support / Bugs"],
    description: ["Bejelentéstől a megoldásig", "From report to resolution"],
    color: "#dc2626",
    columns: [
      ["Új bejelentés", "Reported", "#dc2626", false],
      ["Triázs / Elemzés", "Triaging", "#d97706", false],
      ["Javítás folyamatban", "Fixing", "#2563eb", false],
      ["Megoldva", "Resolved", "#16a34a", true],
    ],
  },
  {
    id: "tessorin",
    label: ["Szerződések & E-aláírás (Tessorin)", "Contracts & E-Signature (Tessorin)"],
    description: ["Tervezettől az aláírt, archivált szerződésig", "From draft to signed and archived contract"],
    color: "#0f766e",
    columns: [
      ["Tervezet / AI előkészítés", "Draft", "#64748b", false],
      ["Jóváhagyás / Ellenőrzés", "Review", "#d97706", false],
      ["Aláírásra kiküldve", "Sent", "#2563eb", false],
      ["Részben aláírva", "Partial", "#7c3aed", false],
      ["Aláírva & Archiválva", "Signed", "#16a34a", true],
      ["Elutasítva / Visszavonva", "Declined / Void", "#dc2626", false],
    ],
  },
];

export interface DepartmentPreset {
  id: string;
  label: [string, string];
  defaultName: [string, string];
  color: string;
  template: string;
}

/** The departments a project or sub-project can belong to, with the board each one starts with. */
export const DEPARTMENT_PRESETS: DepartmentPreset[] = [
  {
    id: "finance",
    label: ["Pénzügy", "Finance"],
    defaultName: ["Pénzügyi alprojekt", "Finance Subproject"],
    color: "#059669",
    template: "finance",
  },
  {
    id: "marketing",
    label: ["Marketing", "Marketing"],
    defaultName: ["Marketing alprojekt", "Marketing Subproject"],
    color: "#db2777",
    template: "marketing",
  },
  {
    id: "sales",
    label: ["Sales", "Sales"],
    defaultName: ["Sales alprojekt", "Sales Subproject"],
    color: "#0891b2",
    template: "sales",
  },
  {
    id: "manufacturing",
    label: ["Gyártás", "Manufacturing"],
    defaultName: ["Gyártási alprojekt", "Manufacturing Subproject"],
    color: "#d97706",
    template: "manufacturing",
  },
  {
    id: "logistics",
    label: ["Logisztika", "Logistics"],
    defaultName: ["Logisztikai alprojekt", "Logistics Subproject"],
    color: "#7c3aed",
    template: "logistics",
  },
  {
    id: "engineering",
    label: ["IT / Fejlesztés", "Engineering"],
    defaultName: ["Fejlesztési alprojekt", "Engineering Subproject"],
    color: "#2563eb",
    template: "standard",
  },
  {
    id: "hr",
    label: ["HR / Csapat", "HR & People"],
    defaultName: ["HR alprojekt", "HR Subproject"],
    color: "#0891b2",
    template: "standard",
  },
  {
    id: "legal",
    label: ["Jogi", "Legal"],
    defaultName: ["Jogi alprojekt", "Legal Subproject"],
    color: "#64748b",
    template: "standard",
  },
  {
    id: "operations",
    label: ["Operáció", "Operations"],
    defaultName: ["Operációs alprojekt", "Operations Subproject"],
    color: "#059669",
    template: "standard",
  },
];

/** The shown name of a department: its preset's label, an unknown id as it is. */
export function departmentLabel(id: string, isHu: boolean): string {
  const preset = DEPARTMENT_PRESETS.find((p) => p.id === id);
  return preset ? preset.label[isHu ? 0 : 1] : id;
}

/** The one board a project made with a department preset (or a sub-project) starts with: the
 *  template's board with the given id "default", so every column id is generated. */
export function presetBoard(templateId: string, isHu: boolean): KanbanBoard {
  const template = BOARD_TEMPLATES.find((t) => t.id === templateId) ?? BOARD_TEMPLATES[0];
  return boardFromTemplate(template, isHu, "default");
}

/** The flat search of the sidebar: name, client, description, department id or label, or a tag. */
export function searchProjects(projects: readonly Project[], text: string, isHu: boolean): Project[] {
  const needle = text.trim().toLowerCase();
  return projects.filter((p) =>
    [p.name, p.client_name, p.description, p.department, departmentLabel(p.department, isHu), ...p.tags].some((field) =>
      field.toLowerCase().includes(needle),
    ),
  );
}

/** A board from a template: its id kept when given; the first column of a board made without
 *  an id is "todo", the others get generated ids from their English names. */
export function boardFromTemplate(template: BoardTemplate, isHu: boolean, id?: string): KanbanBoard {
  const pick = (pair: [string, string]) => (isHu ? pair[0] : pair[1]);
  return {
    id: id ?? generatedId("brd", template.id),
    name: pick(template.label),
    description: pick(template.description),
    color: template.color,
    columns: template.columns.map(([hu, en, color, done], index) => ({
      id: index === 0 && !id ? "todo" : generatedId("col", en),
      name: isHu ? hu : en,
      color,
      is_done: done,
    })),
  };
}

export interface QuickChoice {
  label: string;
  uri: string;
}

/** A drive as the quick choices need it: its id and where it was last mounted. */
export interface QuickDrive {
  id: string;
  label?: string;
  last_mount_path?: string;
}

/** A drive's location: "local://" plus its mount path with backslashes turned into "/", else its id. */
export function driveLocation(drive: QuickDrive): string {
  const mount = (drive.last_mount_path ?? "").trim();
  return mount ? `local://${mount.replace(/\\/g, "/")}` : drive.id;
}

/**
 * The quick choices of the task dialogue's folder and attachment fields: the project's folder
 * links, the file commander's active pane, the first three volumes and the first two drives,
 * each location once and none blank.
 */
export function quickChoices(
  folders: readonly Pick<ProjectFolder, "label" | "uri">[],
  activeUri: string | undefined,
  volumes: readonly { label?: string; uri: string }[],
  drives: readonly QuickDrive[],
  tr: Translate,
): QuickChoice[] {
  const all: QuickChoice[] = [
    ...folders.map((f) => ({ label: f.label || f.uri, uri: f.uri })),
    ...(activeUri ? [{ label: tr("Aktív panel", "Active pane"), uri: activeUri }] : []),
    ...volumes.slice(0, 3).map((v) => ({ label: v.label || v.uri, uri: v.uri })),
    ...drives.slice(0, 2).map((d) => ({ label: d.label || d.id, uri: driveLocation(d) })),
  ];
  const seen = new Set<string>();
  return all.filter((choice) => {
    if (!choice.uri.trim() || seen.has(choice.uri)) return false;
    seen.add(choice.uri);
    return true;
  });
}

/** Opens a task attachment: in the editor module when the frame offers it, else in the file
 *  commander. */
export function openAttachment(
  attachment: Attachment,
  openFile: ((uri: string, name?: string) => void) | undefined,
  openUri: ((uri: string) => void) | undefined,
): void {
  if (openFile) openFile(attachment.uri, attachment.name);
  else openUri?.(attachment.uri);
}
