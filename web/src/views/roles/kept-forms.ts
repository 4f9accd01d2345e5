// What the roles view holds half typed, kept for the window's life: the role editor's draft (with
// the role as it was opened, to tell an edit) and the assignment form, so that leaving for another
// module and coming back shows them as they were left.
import { keptSlot } from "../../helpers/kept-state";
import type { RoleDefinition } from "./roles-rules";

export interface RoleDraft {
  role: RoleDefinition;
  targets: string;
  daily: string;
  monthly: string;
}

export interface AssignmentForm extends Record<string, string> {
  role_id: string;
  subject_type: string;
  subject_id: string;
  subject_label: string;
  machines: string;
}

export interface KeptRoleForms {
  draft: RoleDraft | null;
  opened: RoleDraft | null;
  assignment: AssignmentForm | null;
}

export const keptRoleForms = keptSlot<KeptRoleForms>("gantrell-forms", () => ({
  draft: null,
  opened: null,
  assignment: null,
}));
