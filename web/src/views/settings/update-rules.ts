// The updates tab's pure rules: the release offered, the default installer's name and address,
// the progress card's figures and steps, and the release notes' small Markdown subset.

import { isSafeLink } from "../../helpers/safe-link";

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

/** The first place at or after a position where `wanted` holds, or -1; remembered, for places
 *  asked about in growing order: an earlier answer at or past the new place (or "nowhere") still
 *  holds, so each character is looked at once however many openers ask. */
function forwardSearch(text: string, wanted: (c: string) => boolean): (from: number) => number {
  let askedFrom = -1;
  let found = -1;
  return (from) => {
    if (askedFrom >= 0 && from >= askedFrom && (found < 0 || found >= from)) return found;
    askedFrom = from;
    found = -1;
    for (let at = from; at < text.length; at += 1) {
      if (wanted(text[at])) {
        found = at;
        break;
      }
    }
    return found;
  };
}

const kBlank = /\s/;

/** Within a line: **bold** (no "*" inside), `code` and [text](address) links (no "]" in the
 *  text, no ")" or blank in the address); the rest is text. The notes come from the release
 *  server: a link to anything but http, https or mailto stays text. Each closer is looked for
 *  once from where the reading stands, not again from every opener, so a line full of openers
 *  that never close ("[[[[…") is read in one pass instead of freezing the page. */
export function inlineParts(line: string): InlinePart[] {
  const parts: InlinePart[] = [];
  const nextStar = forwardSearch(line, (c) => c === "*");
  const nextTick = forwardSearch(line, (c) => c === "`");
  const nextBracket = forwardSearch(line, (c) => c === "]");
  const nextHrefEnd = forwardSearch(line, (c) => c === ")" || kBlank.test(c));
  let last = 0;
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    let part: InlinePart | null = null;
    let end = -1;
    if (c === "*" && line[i + 1] === "*") {
      const close = nextStar(i + 2);
      if (close > i + 2 && line[close + 1] === "*") {
        part = { kind: "bold", text: line.slice(i + 2, close) };
        end = close + 2;
      }
    } else if (c === "`") {
      const close = nextTick(i + 1);
      if (close > i + 1) {
        part = { kind: "code", text: line.slice(i + 1, close) };
        end = close + 1;
      }
    } else if (c === "[") {
      const close = nextBracket(i + 1);
      const hrefEnd = close > i + 1 && line[close + 1] === "(" ? nextHrefEnd(close + 2) : -1;
      if (hrefEnd > close + 2 && line[hrefEnd] === ")") {
        const href = line.slice(close + 2, hrefEnd);
        end = hrefEnd + 1;
        part = isSafeLink(href)
          ? { kind: "link", text: line.slice(i + 1, close), href }
          : { kind: "text", text: line.slice(i, end) };
      }
    }
    if (part === null) {
      i += 1;
      continue;
    }
    if (i > last) parts.push({ kind: "text", text: line.slice(last, i) });
    parts.push(part);
    last = i = end;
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
