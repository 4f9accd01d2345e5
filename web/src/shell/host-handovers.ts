// What a mobile host holds for the page when it starts or resumes: a sign-in callback address, a
// chat channel to open and a smart-copy hand-over. Each is taken once; a missing host, function
// or value answers nothing.
import { callMobileHost } from "./bridge/detect";

const text = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : null;

export function pendingAuthCallback(): string | null {
  return text(callMobileHost<string>("consumePendingAuthCallback"));
}

export function pendingTalkChannel(): string | null {
  return text(callMobileHost<string>("consumePendingTalkChannel"));
}

export interface HostSmartCopyHandOver {
  mode: "copy" | "move";
  sources: string[];
  dest_dir: string;
}

/** The host's waiting smart-copy hand-over, when it names at least one source. */
export function pendingBrindlet(): HostSmartCopyHandOver | null {
  const raw = text(callMobileHost<string>("consumePendingBrindlet"));
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as { mode?: unknown; sources?: unknown; dest_dir?: unknown };
    const sources = Array.isArray(parsed.sources)
      ? parsed.sources.filter((s): s is string => typeof s === "string")
      : [];
    if (sources.length === 0) return null;
    return {
      mode: parsed.mode === "move" ? "move" : "copy",
      sources,
      dest_dir: typeof parsed.dest_dir === "string" ? parsed.dest_dir : "",
    };
  } catch {
    return null;
  }
}
