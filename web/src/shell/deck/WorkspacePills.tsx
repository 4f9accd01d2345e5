// The workspaces as pills, the active one marked "active", each bordered in its colour; only the
// buttons: the caller lays them out in its row (with a button of its own after them, say).
import type { Workspace } from "../workspaces";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";

export function WorkspacePills({
  workspaces,
  activeId,
  colourOf,
  onSelect,
}: {
  workspaces: readonly Workspace[];
  activeId: string;
  /** The border colour of a workspace's pill (by its place in the list). */
  colourOf: (workspace: Workspace, index: number) => string | undefined;
  onSelect: (workspace: Workspace) => void;
}) {
  const { tr } = useI18n();
  return (
    <>
      {workspaces.map((workspace, index) => (
        <button
          key={workspace.id}
          type="button"
          className={`deck-ws-pill ${workspace.id === activeId ? "active" : ""}`}
          style={{ borderColor: colourOf(workspace, index) }}
          onClick={() => onSelect(workspace)}
        >
          {serviceText(workspace.name ?? "", tr) || workspace.id}
        </button>
      ))}
    </>
  );
}
