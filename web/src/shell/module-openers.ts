// The hand-overs with which one module opens a location, a file or a project in another: each is
// an `onOpenModule` call with the matching hand-over, so the receiving view reads it from
// `moduleHandOver` like any other.
import type { ModuleHandOver } from "./views";

type OpenModule = (id: string, handOver?: ModuleHandOver) => void;

export interface ModuleOpeners {
  onOpenUriInVarmello: (uri: string) => void;
  onOpenUriInLintorve: (uri: string, name?: string) => void;
  onOpenHaldervinor: (projectId: string) => void;
  onOpenProjectTask: (projectId: string, taskId: string) => void;
}

export function moduleOpeners(openModule: OpenModule): ModuleOpeners {
  return {
    onOpenUriInVarmello: (uri) => {
      if (uri.trim()) openModule("varmello", { uri: uri.trim() });
    },
    onOpenUriInLintorve: (uri, name) => {
      if (!uri.trim()) return;
      openModule("lintorve", { uri: uri.trim(), name: name || lastSegment(uri) });
    },
    onOpenHaldervinor: (projectId) => {
      if (projectId) openModule("haldervinor", { id: projectId });
    },
    onOpenProjectTask: (projectId, taskId) => {
      if (projectId) openModule("haldervinor", taskId ? { id: projectId, taskId } : { id: projectId });
    },
  };
}

/** The commander's active location as the frame hands it on: only "local://" locations count. */
export function activeLocalUriOf(uri: string | null | undefined): string | undefined {
  return uri && uri.startsWith("local://") ? uri : undefined;
}

function lastSegment(uri: string): string {
  const parts = uri.replace(/[/\\]+$/, "").split(/[/\\]/);
  return parts[parts.length - 1] || uri;
}
