// What the clipboard view holds typed and not yet saved, kept for the life of the window:
// leaving for another module and coming back shows the new item's form, the selected item and
// the detail editor's edits as they were left, instead of an empty form and the first item.
import { keptSlot } from "../../helpers/kept-state";

/** The new item's form. */
export interface NewForm {
  open: boolean;
  kind: string;
  title: string;
  content: string;
  tags: string;
  sync: string;
  share: string;
}

export const kNewForm: NewForm = {
  open: false,
  kind: "prompt",
  title: "",
  content: "",
  tags: "",
  sync: "default",
  share: "private",
};

/** The detail editor's fields as the selected item had them, and as typed. */
export interface DetailFields {
  id: string;
  title: string;
  content: string;
  tags: string;
}

export interface KeptDrafts {
  form: NewForm;
  selectedId: string | null;
  /** The selected item's fields the editor started from, and what is typed over them. */
  base: DetailFields;
  typed: DetailFields;
}

export const keptDrafts = keptSlot<KeptDrafts | null>("pellinor-drafts", () => null);
