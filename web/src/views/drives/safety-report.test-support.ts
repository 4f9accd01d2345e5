// For the drives' tests: a 3-2-1 report whose files all lack copies (the red filter's answer),
// and one of its files. Never part of the page.
import type { SafetyReport } from "./useDrives";

type SafetyItem = SafetyReport["items"][number];

/** A file of one byte at the top of the drive, with one copy in no listed place; `fields` over it. */
export const safetyItem = (name: string, fields: Partial<SafetyItem> = {}): SafetyItem => ({
  blake3_short: name,
  name,
  rel_path: name,
  size: 1,
  copy_count: 1,
  has_offsite: false,
  locations: [],
  ...fields,
});

/** A report on one medium, no copy off site, whose every file in `items` counts as red. */
export const redReport = (items: SafetyItem[]): SafetyReport => ({
  overall_score: 40,
  rule_3_copies_pct: 0,
  rule_2_media_ok: false,
  distinct_media_count: 1,
  rule_1_offsite_ok: false,
  offsite_or_cloud_volumes: 0,
  red_files: items.length,
  red_bytes: items.reduce((sum, item) => sum + item.size, 0),
  yellow_files: 0,
  yellow_bytes: 0,
  green_files: 0,
  green_bytes: 0,
  unique_content_hashes: items.length,
  items,
});
