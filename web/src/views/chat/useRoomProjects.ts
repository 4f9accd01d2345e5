// The selected room and the projects module: the room converted into a project or a task (the
// projects module then opens on it), and a linked project opened, which is looked for first: the
// service keeps a room's link to a project deleted since, and opening it says that the project is
// gone instead of showing the projects module without it. A list that cannot be read opens it.
import { useBusyAction } from "../../components/useBusyAction";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { TalkChannel } from "./chat-rules";

export type Project = { id: string; name: string };

export function useRoomProjects(props: {
  selected: TalkChannel | null;
  /** The projects the composer's links offer; a conversion into a task goes into the first. */
  projects: Project[];
  /** Reads the rooms again (a converted room's link changed). */
  reloadRooms: () => void;
  onOpenHaldervinor?: (projectId: string) => void;
  toast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const { selected, toast } = props;
  // A conversion runs once at a time: its buttons wait for the answer, so a double click makes one
  // project or task.
  const converting = useBusyAction(toast);
  const convert = async (target: "project" | "task") => {
    if (!selected) return;
    await converting.run(async () => {
      const result = (await api.talkConvert(selected.id, {
        body: { target, project_id: selected.project_id || props.projects[0]?.id || "" },
      })) as {
        project?: { id: string; name: string } | null;
        task?: { title: string; project_id?: string } | null;
      };
      props.reloadRooms();
      toast(
        target === "task"
          ? trf("Feladat létrehozva: {0}", "Task created: {0}", [result.task?.title ?? ""])
          : trf("Új projekt létrehozva: {0}", "Project created: {0}", [result.project?.name ?? ""]),
      );
      const projectId = result.project?.id || result.task?.project_id || "";
      if (projectId) props.onOpenHaldervinor?.(projectId);
    });
  };

  const openLinkedProject = async (projectId: string, open: () => void) => {
    const list = await api.projectsList().then(
      (answer: unknown) => (Array.isArray(answer) ? (answer as Project[]) : null),
      () => null,
    );
    if (list && !list.some((project) => project.id === projectId)) toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
    else open();
  };
  const openHaldervinor = props.onOpenHaldervinor;
  const onOpenProject = openHaldervinor
    ? (projectId: string) => void openLinkedProject(projectId, () => openHaldervinor(projectId))
    : undefined;

  return { converting: converting.busy, convert, openLinkedProject, onOpenProject };
}
