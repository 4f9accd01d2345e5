// The anonymisation view's pure rules: the run's request body from the options, the custom
// secret terms, the library filter and the progress share.

export interface AnonimOptions {
  includeSubfolders: boolean;
  writeMd: boolean;
  indexInBrain: boolean;
  syncContacts: boolean;
  useLocalLlm: boolean;
  textModel: string;
  visionModel: string;
  outputDir: string;
  sensitivity: string;
  names: boolean;
  titles: boolean;
  companies: boolean;
  phones: boolean;
  emails: boolean;
  addresses: boolean;
  websites: boolean;
  financial: boolean;
  secrets: boolean;
  businessSecrets: boolean;
  customTerms: string;
}

export const DEFAULT_OPTIONS: AnonimOptions = {
  includeSubfolders: true,
  writeMd: true,
  indexInBrain: true,
  syncContacts: true,
  useLocalLlm: true,
  textModel: "",
  visionModel: "",
  outputDir: "",
  sensitivity: "confidential",
  names: true,
  titles: true,
  companies: true,
  phones: true,
  emails: true,
  addresses: true,
  websites: true,
  financial: true,
  secrets: true,
  businessSecrets: true,
  customTerms: "",
};

export const SENSITIVITIES = ["confidential", "restricted", "internal"] as const;
export const MEDIA_FILTERS = ["all", "document", "image", "video"] as const;
/** The library's media filter in the page's language: every kind, or one of the three. */
export const MEDIA_FILTER_NAMES: Record<(typeof MEDIA_FILTERS)[number], readonly [string, string]> = {
  all: ["Mind", "All"],
  document: ["Dokumentumok", "Documents"],
  image: ["Képek", "Images"],
  video: ["Videók", "Videos"],
};

/** Terms split at commas and line breaks, trimmed, at least 3 characters each. */
export function customTerms(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((term) => term.trim())
    .filter((term) => term.length >= 3);
}

/** A "local://" location as the file-system path the service takes; other text as it is. */
export function withoutLocalScheme(uri: string): string {
  return uri.startsWith("local://") ? uri.slice("local://".length) : uri;
}

/** A scanned file's extension as shown: upper case, "?" when it has none. */
export function extensionLabel(ext: string): string {
  return ext.trim() ? ext.trim().toUpperCase() : "?";
}

export function processBody(path: string, picked: string[], options: AnonimOptions): Record<string, unknown> {
  const body: Record<string, unknown> = {
    path: picked[0]?.trim() || path.trim(),
    include_subfolders: options.includeSubfolders,
    output_dir: options.outputDir.trim(),
    write_md_files: options.writeMd,
    index_in_brain: options.indexInBrain,
    sync_to_contacts: options.syncContacts,
    // The contacts the run would make are listed for the user to confirm, never made unasked.
    confirm_new_contacts: options.syncContacts,
    use_local_llm: options.useLocalLlm,
    text_model: options.textModel,
    vision_model: options.visionModel,
    redact_names: options.names,
    redact_titles: options.titles,
    redact_phones: options.phones,
    redact_emails: options.emails,
    redact_addresses: options.addresses,
    redact_websites: options.websites,
    redact_companies: options.companies,
    redact_ibans: options.financial,
    redact_tax_ids: options.financial,
    redact_cards: options.financial,
    redact_secrets: options.secrets,
    redact_business_secrets: options.businessSecrets,
    custom_secret_terms: customTerms(options.customTerms),
    sensitivity: options.sensitivity,
  };
  if (picked.length) body.paths = picked;
  return body;
}

export interface EntityMapping {
  anon_id: string;
  field_kind: string;
  masked_preview: string;
}

/** A person or company a run found that the contacts lack, made only once the user confirms it. */
export interface ProposedContact {
  name: string;
  title: string;
  company: string;
  email: string;
  phone: string;
  address: string;
  website: string;
}

export interface AnonimItem {
  id: string;
  source_path: string;
  file_name: string;
  media_kind: string;
  ext: string;
  markdown_anonymized: string;
  output_md_path: string;
  ocr_text: string;
  visual_description: string;
  transcript_text: string;
  tags: string[];
  redacted_image_path: string;
  faces_redacted_count: number;
  pii_tokens_count: number;
  secrets_redacted_count: number;
  entity_mappings: EntityMapping[];
  warnings: string[];
}

/** The media filter, then the lower-cased query in the name, the texts or any tag. */
export function filterItems(items: AnonimItem[], query: string, media: string): AnonimItem[] {
  const needle = query.trim().toLowerCase();
  return items.filter((item) => {
    if (media !== "all" && item.media_kind !== media) return false;
    if (!needle) return true;
    const texts = [
      item.file_name,
      item.markdown_anonymized,
      item.visual_description,
      item.ocr_text,
      item.transcript_text,
      ...item.tags,
    ];
    return texts.some((text) => text.toLowerCase().includes(needle));
  });
}

/** The share of a run done, 0..100. */
export function progressPercent(done: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((done / total) * 100));
}

export type FaceMode = "all_faces" | "target_person";

/** Boxes with a similarity are selected exactly when it reaches the threshold; others stay. */
export function reselectByThreshold<T extends { selected: boolean; similarity?: number }>(
  boxes: T[],
  threshold: number,
): T[] {
  return boxes.map((box) => (box.similarity === undefined ? box : { ...box, selected: box.similarity >= threshold }));
}
