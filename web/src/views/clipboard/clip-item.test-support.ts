// For the clipboard view's tests: an item record with every field, blank unless the test sets it.
// Never part of the page.
import type { ClipboardItem } from "./clipboard-rules";

export const clipItem = (fields: Partial<ClipboardItem>): ClipboardItem => ({
  id: "c",
  kind: "text",
  title: "",
  content: "",
  image_data: "",
  source_app: "",
  tags: [],
  pinned: false,
  favorite: false,
  workspace_id: "",
  sync_scope: "default",
  share_scope: "private",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...fields,
});
