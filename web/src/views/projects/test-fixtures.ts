// Sample records for the projects view's tests.
import type { Project, ProjectTask } from "./project-rules";

/** A task on the default board with every other field empty, with the given fields set. */
export const sampleTask = (fields: Partial<ProjectTask> = {}): ProjectTask => ({
  id: "t1",
  project_id: "p1",
  board_id: "default",
  parent_task_id: "",
  title: "t1",
  description: "",
  status: "todo",
  priority: "medium",
  assignee: "",
  due_date: "",
  folder_uri: "",
  checklist: [],
  attachments: [],
  source_ref: "",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...fields,
});

/** An active project with no boards, folders or tasks, with the given fields set. */
export const sampleProject = (fields: Partial<Project> = {}): Project => ({
  id: "p1",
  name: "P",
  description: "",
  status: "active",
  color: "#2563eb",
  tags: [],
  owner_email: "",
  client_name: "",
  owner_name: "",
  start_date: "",
  due_date: "",
  budget: "",
  priority: "medium",
  repository_url: "",
  members: [],
  parent_id: "",
  department: "",
  boards: [],
  created_at_ms: 0,
  updated_at_ms: 0,
  folders: [],
  tasks: [],
  ...fields,
});
