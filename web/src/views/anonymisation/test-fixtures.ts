// Sample records for the anonymisation view's tests.
import type { AnonimItem } from "./anonymisation-rules";

/** An anonymised text document with every text and count empty, with the given fields set. */
export const anonimItem = (over: Partial<AnonimItem> = {}): AnonimItem => ({
  id: "aitm_1",
  source_path: "/a/x.txt",
  file_name: "x.txt",
  media_kind: "document",
  ext: "txt",
  markdown_anonymized: "",
  output_md_path: "",
  ocr_text: "",
  visual_description: "",
  transcript_text: "",
  tags: [],
  redacted_image_path: "",
  faces_redacted_count: 0,
  pii_tokens_count: 0,
  secrets_redacted_count: 0,
  entity_mappings: [],
  warnings: [],
  ...over,
});
