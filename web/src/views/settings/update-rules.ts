// The updates tab's pure rules: the release offered, the default installer's name and address,
// the progress card's figures and steps, and the release notes' small Markdown subset.

import { isSafeLink } from "../../helpers/markdown";

export interface Release {
  tag: string;
  name?: string | null;
  published_at?: string | null;
  body?: string | null;
  html_url?: string | null;
  is_newer?: boolean;
  is_current?: boolean;
  is_older?: boolean;
  recommended_download_url?: string | null;
  recommended_asset_name?: string | null;
}

export interface UpdateProgress {
  phase?: string;
  active?: boolean;
  percent?: number;
  downloaded_bytes?: number;
  total_bytes?: number | null;
  speed_bps?: number;
  step_index?: number;
  eta_secs?: number | null;
  version?: string | null;
  message?: string | null;
  error?: string | null;
}

/** The first newer release, else the first release. */
export function offeredRelease(releases: readonly Release[] | null | undefined): Release | null {
  const list = releases ?? [];
  return list.find((release) => release.is_newer) ?? list[0] ?? null;
}

/** The installer's file name for a build target. */
export function defaultAssetName(target: string | null | undefined): string {
  const lower = (target ?? "").toLowerCase();
  if (lower.startsWith("windows")) return "Quendrial-Zozuz-Windows-x64-Setup.exe";
  if (lower.startsWith("macos"))
    return lower.includes("aarch64") ? "Quendrial-Zozuz-macOS-AppleSilicon.dmg" : "Quendrial-Zozuz-macOS-Intel.dmg";
  if (lower.startsWith("android")) return "Quendrial-Zozuz-Android-arm64.apk";
  return "Quendrial-Zozuz-Linux-x64.AppImage";
}

/** The release-download address of a tag's asset on the code host. */
export function defaultInstallerUrl(repo: string, tag: string, asset: string): string {
  return `https://github.com/${repo}/releases/download/${tag}/${asset}`;
}

/** What installing a release downloads: its own package, else the default installer. */
export function installTarget(
  release: Release,
  repo: string,
  target: string | null | undefined,
): { url: string; asset: string } {
  const asset = release.recommended_asset_name || defaultAssetName(target);
  const url = release.recommended_download_url || defaultInstallerUrl(repo, release.tag, asset);
  return { url, asset };
}

export type StepState = "done" | "active" | "waiting";

export interface ProgressView {
  phase: string;
  percent: number;
  width: number;
  indeterminate: boolean;
  step: number;
  steps: StepState[];
  downloadedMb: string;
  totalMb: string | null;
  speedMb: string | null;
  eta: number | null;
}

const mb = (bytes: number) => (bytes / 1_048_576).toFixed(1);

export function progressView(progress: UpdateProgress | null | undefined): ProgressView {
  const phase = progress?.phase || "downloading";
  const full = ["done", "verifying", "backing_up", "installing"].includes(phase);
  const percent = full ? 100 : Math.round(progress?.percent ?? 0);
  const total = progress?.total_bytes && progress.total_bytes > 0 ? progress.total_bytes : null;
  const step = (progress?.step_index ?? 0) > 0 ? (progress?.step_index as number) : phase === "done" ? 4 : 1;
  const steps = [1, 2, 3, 4].map<StepState>((index) =>
    phase === "done" || step > index
      ? "done"
      : index === step && phase !== "done" && phase !== "error"
        ? "active"
        : "waiting",
  );
  return {
    phase,
    percent,
    width: Math.max(4, percent),
    indeterminate: phase === "downloading" && total === null,
    step,
    steps,
    downloadedMb: mb(progress?.downloaded_bytes ?? 0),
    totalMb: total === null ? null : mb(total),
    speedMb: phase === "downloading" && (progress?.speed_bps ?? 0) > 0 ? mb(progress?.speed_bps as number) : null,
    eta: (progress?.eta_secs ?? 0) > 0 ? (progress?.eta_secs as number) : null,
  };
}

/** A release's publication date in the page's language; an unparsable text shows its first 10
 *  characters. */
export function releaseDate(text: string | null | undefined, bcp47: string): string {
  if (!text) return "";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text.slice(0, 10);
  return date.toLocaleDateString(bcp47, { year: "numeric", month: "short", day: "numeric" });
}

export type NoteBlock =
  | { kind: "heading"; level: 2 | 3; text: string }
  | { kind: "item"; text: string }
  | { kind: "code"; text: string }
  | { kind: "paragraph"; text: string };

const kInstallerBlock = /egykattintásos telepítők|one-click installers|válaszd ki az eszközödnek megfelelő telepítőt/i;

/** The notes of a release as blocks: headings, list items, fenced code kept verbatim and
 *  paragraphs; table lines and the installer-table block (up to the next empty line) dropped. */
export function noteBlocks(body: string | null | undefined): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  const lines = (body ?? "").replace(/\r\n?/g, "\n").split("\n");
  let fence: string[] | null = null;
  let skipping = false;
  for (const line of lines) {
    if (fence !== null) {
      if (line.trim().startsWith("```")) {
        blocks.push({ kind: "code", text: fence.join("\n") });
        fence = null;
      } else fence.push(line);
      continue;
    }
    if (skipping) {
      if (line.trim() === "") skipping = false;
      continue;
    }
    if (line.trim().startsWith("```")) {
      fence = [];
      continue;
    }
    if (kInstallerBlock.test(line)) {
      skipping = true;
      continue;
    }
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("|")) continue;
    if (trimmed.startsWith("### ")) blocks.push({ kind: "heading", level: 3, text: trimmed.slice(4) });
    else if (trimmed.startsWith("## ")) blocks.push({ kind: "heading", level: 2, text: trimmed.slice(3) });
    else if (trimmed.startsWith("- ") || trimmed.startsWith("* "))
      blocks.push({ kind: "item", text: trimmed.slice(2) });
    else blocks.push({ kind: "paragraph", text: trimmed });
  }
  if (fence !== null) blocks.push({ kind: "code", text: fence.join("\n") });
  return blocks;
}

export type InlinePart =
  | { kind: "text"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "code"; text: string }
  | { kind: "link"; text: string; href: string };

/** Within a line: **bold**, `code` and [text](address) links; the rest is text. The notes come
 *  from the release server: a link to anything but http, https or mailto stays text. */
export function inlineParts(line: string): InlinePart[] {
  const parts: InlinePart[] = [];
  const pattern = /\*\*([^*]+)\*\*|`([^`]+)`|\[([^\]]+)\]\(([^)\s]+)\)/g;
  let last = 0;
  for (let match = pattern.exec(line); match; match = pattern.exec(line)) {
    if (match.index > last) parts.push({ kind: "text", text: line.slice(last, match.index) });
    if (match[1] !== undefined) parts.push({ kind: "bold", text: match[1] });
    else if (match[2] !== undefined) parts.push({ kind: "code", text: match[2] });
    else if (isSafeLink(match[4])) parts.push({ kind: "link", text: match[3], href: match[4] });
    else parts.push({ kind: "text", text: match[0] });
    last = match.index + match[0].length;
  }
  if (last < line.length) parts.push({ kind: "text", text: line.slice(last) });
  return parts;
}

/** Notes open by default: the first two releases, the current one and the newer ones. */
export function notesOpenByDefault(release: Release, index: number): boolean {
  return index < 2 || release.is_current === true || release.is_newer === true;
}

/** Megabytes to one decimal. */
export function megabytes(bytes: number | null | undefined): string {
  return mb(bytes ?? 0);
}
