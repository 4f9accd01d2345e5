// The banner of an item another module handed over: it becomes a task with the item attached, a
// folder link of the project, or a section of the project description.
import { useI18n } from "../../i18n/I18nProvider";
import type { PendingAttachment } from "./handover-rules";

export const kPendingAttachmentKey = "haldervinor-pending-attachment";

export function readPendingAttachment(): PendingAttachment | null {
  try {
    const value = JSON.parse(sessionStorage.getItem(kPendingAttachmentKey) ?? "null") as PendingAttachment | null;
    return value && typeof value.uri === "string"
      ? { ...value, name: String(value.name ?? ""), contentPreview: String(value.contentPreview ?? "") }
      : null;
  } catch {
    return null;
  }
}

export function clearPendingAttachment(): void {
  sessionStorage.removeItem(kPendingAttachmentKey);
}

export interface PendingBannerProps {
  pending: PendingAttachment;
  hasProject: boolean;
  onTask: () => void;
  onFolder: () => void;
  onDescription: () => void;
  onDismiss: () => void;
}

export function PendingBanner({ pending, hasProject, onTask, onFolder, onDescription, onDismiss }: PendingBannerProps) {
  const { tr, trf } = useI18n();
  return (
    <div className="pj-row pj-pending" data-testid="pj-pending-attachment">
      <span className="pj-grow">
        {hasProject
          ? trf("Csatolásra vár: {0}", "Waiting to be attached: {0}", [pending.name])
          : tr("Előbb hozz létre egy projektet!", "Create a project first!")}
      </span>
      <button className="pj-btn primary" data-testid="pj-pending-task" disabled={!hasProject} onClick={onTask}>
        {tr("Feladat belőle", "Make it a task")}
      </button>
      <button
        className="pj-btn"
        data-testid="pj-pending-folder"
        disabled={!hasProject || !pending.uri}
        onClick={onFolder}
      >
        {tr("Projekt mappákhoz", "To project folders")}
      </button>
      <button className="pj-btn" data-testid="pj-pending-description" disabled={!hasProject} onClick={onDescription}>
        {tr("Projektleírásba", "Into the description")}
      </button>
      <button className="pj-btn" data-testid="pj-pending-dismiss" onClick={onDismiss}>
        {tr("Elvetés", "Dismiss")}
      </button>
    </div>
  );
}
