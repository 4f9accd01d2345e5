// The chat composer's assistance: the sigil popover while typing, the sigil buttons, the link bar
// with the task link mode, the intent card, link chips in message bodies and the task quick
// dialog. `useComposerAssist` holds their state; the chat view renders the parts where they go.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { Modal } from "../../components/Modal";
import { TextArea } from "../../components/TextInput";
import { EnterInput } from "../../components/EnterInput";
import { isComposing, isEnter } from "../../helpers/keyboard";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleHandOver } from "../../shell/views";
import { replyAgentAfterSelect } from "./room-rules";
import type { TalkChannel, TalkDirectory, TalkMessage } from "./chat-rules";
import {
  composerActions,
  directoryPerson,
  isAgentName,
  noteStamp,
  personTarget,
  type AssistContact,
  type IntentProgress,
} from "./composer-actions";
import {
  appendNote,
  appendSigil,
  buildSuggestions,
  cycleIndex,
  detectTrigger,
  findTaskByTitle,
  hasLinks,
  insertToken,
  parseLinks,
  sigilToken,
  splitBody,
  type LinkProject,
  type LinkTask,
  type Sigil,
  type Suggestion,
  type TaskLinkMode,
  type Trigger,
} from "./composer-links";
import { ensureIntentNetwork, onIntentNetworkReady, predictIntent } from "./intent-network";
import { suggestIntent, type IntentSuggestion } from "./intent-rules";
import "./composer-assist.css";
import { Select } from "../../components/Select";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";

export interface AssistProps {
  selected: TalkChannel | null;
  replaceChannel: (channel: TalkChannel) => void;
  selectRoom: (room: TalkChannel) => Promise<void>;
  directory: TalkDirectory | null;
  userLabel: string;
  draft: string;
  setDraft: (text: string) => void;
  toast: (text: string) => void;
  onOpenModule?: (id: string, handOver?: ModuleHandOver) => void;
  /**
   * Whether the assist may read the projects and contacts its links offer: the project list can
   * be megabytes, so the view lets it start once the room is drawn.
   */
  networkMayStart?: boolean;
}

interface IntentCardState {
  suggestion: IntentSuggestion;
  projectName: string;
  taskTitle: string;
  assignee: string;
  dueDate: string;
  busy: boolean;
  /** What an earlier try made before it failed. */
  progress?: IntentProgress;
}

interface TaskDialogState {
  projectId: string;
  projectName: string;
  taskId: string;
  title: string;
  status: string;
  description: string;
  note: string;
  busy: boolean;
}

export function useComposerAssist(props: AssistProps) {
  const { tr, trf, lang, bcp47 } = useI18n();
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const [projects, setProjectsState] = useState<LinkProject[]>([]);
  const [trigger, setTrigger] = useState<Trigger | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [mode, setMode] = useState<TaskLinkMode>("auto");
  const [replyAgent, setReplyAgent] = useState("");
  const [card, setCard] = useState<IntentCardState | null>(null);
  const [networkReady, setNetworkReady] = useState(false);
  const [taskDialog, setTaskDialog] = useState<TaskDialogState | null>(null);

  // The operations read the latest records through refs: a send runs several awaits in a row.
  const live = useRef({ props, projects, contacts: [] as AssistContact[], lang, bcp47 });
  live.current.props = props;
  live.current.lang = lang;
  live.current.bcp47 = bcp47;
  const setProjects = useCallback((list: LinkProject[]) => {
    live.current.projects = list;
    setProjectsState(list);
  }, []);

  // The operations read the room through `room`: the shown one for what a click does at once,
  // one fixed room for a send's link rules and the intent card, which run several requests in a
  // row (after uploads that may take long): another room chosen meanwhile gets none of them.
  const actionsOn = useCallback(
    (room: { current: TalkChannel | null } | null) =>
      composerActions({
        channel: () => (room ? room.current : live.current.props.selected),
        replaceChannel: (channel) => {
          if (room?.current?.id === channel.id) room.current = channel;
          if (live.current.props.selected?.id === channel.id)
            live.current.props = { ...live.current.props, selected: channel };
          live.current.props.replaceChannel(channel);
        },
        contacts: () => live.current.contacts,
        prependContact: (contact) => {
          live.current.contacts = [contact, ...live.current.contacts];
        },
        projects: () => live.current.projects,
        setProjects,
        directory: () => live.current.props.directory,
        userLabel: () => live.current.props.userLabel || "me",
        lang: () => live.current.lang,
        locale: () => live.current.bcp47,
        say: (text) => live.current.props.toast(text),
        tr,
        trf: (hu, en, args) => trf(hu, en, args),
      }),
    [setProjects, tr, trf],
  );
  const actions = useMemo(() => actionsOn(null), [actionsOn]);

  useEffect(() => onIntentNetworkReady(setNetworkReady), []);
  // The projects (with their tasks) and contacts the links offer, once the view lets the assist
  // start; the network (TensorFlow.js, over a megabyte) loads when the composer is first used.
  const networkMayStart = props.networkMayStart ?? true;
  useEffect(() => {
    if (!networkMayStart) return;
    void api
      .projectsList()
      .then((list: LinkProject[]) => setProjects(list.map((p) => ({ ...p, tasks: p.tasks ?? [] }))))
      .catch(() => undefined);
    void api
      .contactsList()
      .then((list: AssistContact[]) => {
        live.current.contacts = Array.isArray(list) ? list : [];
      })
      .catch(() => undefined);
  }, [networkMayStart, setProjects]);

  const selectedId = props.selected?.id ?? "";
  // A direct chat with an agent answers through it, another direct chat through none, and a room
  // keeps the agent chosen before.
  useEffect(() => {
    const channel = live.current.props.selected;
    setReplyAgent((current) => (channel ? replyAgentAfterSelect(current, channel) : ""));
    setTrigger(null);
    setCard(null);
  }, [selectedId]);

  const suggestions = useMemo(
    () =>
      trigger
        ? buildSuggestions(
            trigger,
            { directory: props.directory, projects, linkedProjectId: props.selected?.project_id ?? "" },
            tr,
            (hu, en, args) => trf(hu, en, args),
          )
        : [],
    [trigger, props.directory, projects, props.selected?.project_id, tr, trf],
  );

  const focusAt = (caret: number) => {
    requestAnimationFrame(() => {
      const area = textareaRef.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(caret, caret);
    });
  };

  const detectAt = (text: string, caret: number) => {
    const found = detectTrigger(text, caret);
    setTrigger(found);
    setHighlight(0);
  };

  const warmUp = () => void ensureIntentNetwork();
  const onDraftChange = (text: string, caret: number) => {
    warmUp();
    props.setDraft(text);
    detectAt(text, caret);
  };

  const suggest = useCallback(
    async (text: string) => {
      await ensureIntentNetwork();
      const room = live.current.props.selected;
      const current = live.current.projects.find((p) => p.id === room?.project_id)?.name ?? "";
      const found = suggestIntent(text, current, predictIntent(text), tr);
      if (!found) {
        setCard((old) => (old?.busy ? old : null));
        return;
      }
      setCard({
        suggestion: found,
        projectName: found.projectName,
        taskTitle: found.taskTitle,
        assignee: found.people[0] ?? room?.participants[0] ?? "",
        dueDate: found.dueDate,
        busy: false,
      });
    },
    [tr],
  );

  // The card follows the draft 260 ms after its last change.
  useEffect(() => {
    if (props.draft.trim().length < 6) return;
    const timer = window.setTimeout(() => void suggest(props.draft), 260);
    return () => window.clearTimeout(timer);
  }, [props.draft, suggest]);

  const choose = async (item: Suggestion) => {
    const current = trigger;
    if (!current) return;
    const apply = (token: string) => {
      const next = insertToken(live.current.props.draft, current, token);
      props.setDraft(next.text);
      setTrigger(null);
      focusAt(next.caret);
    };
    const token = sigilToken(current.sigil, item.value);
    try {
      if (current.sigil === "@") {
        const agent = isAgentName(props.directory, item.value);
        if (agent) setReplyAgent(agent.id);
        else await actions.invitePerson(item.value);
      } else if (current.sigil === "+") {
        const project = await actions.linkProject(item.value, !item.create);
        if (project) {
          apply(sigilToken("+", project.name));
          return;
        }
      } else if (item.create) {
        await actions.createTask(item.value, null, props.selected?.participants[0] ?? "", "");
      }
    } catch (failure) {
      props.toast(errorText(failure));
    }
    apply(token);
  };

  /** Handles the popover's keys; true when the key was used. */
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!trigger || !suggestions.length || isComposing(event)) return false;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((index) => cycleIndex(index, event.key === "ArrowDown" ? 1 : -1, suggestions.length));
      return true;
    }
    if (event.key === "Tab" || isEnter(event)) {
      event.preventDefault();
      void choose(suggestions[Math.min(highlight, suggestions.length - 1)]);
      return true;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      setTrigger(null);
      return true;
    }
    return false;
  };

  const sigilButton = (sigil: Sigil) => {
    const text = appendSigil(props.draft, sigil);
    props.setDraft(text);
    detectAt(text, text.length);
    focusAt(text.length);
  };

  // A note typed in the task dialog and not yet added stays with its task: the dialog closed
  // without adding it (Escape, Cancel, a click beside it) opens with it again for that task.
  const noteDrafts = useRef(new Map<string, string>());
  const noteKey = (dialog: Pick<TaskDialogState, "projectId" | "taskId" | "title">) =>
    dialog.taskId
      ? `${dialog.projectId}\n${dialog.taskId}`
      : `${dialog.projectId}\n#${dialog.title.trim().toLowerCase()}`;
  const openTaskDialog = (project: LinkProject | null, task: LinkTask | null, title: string) => {
    const opened: TaskDialogState = {
      projectId: project?.id ?? "",
      projectName: project?.name ?? tr("Murrowen Projekt", "Murrowen Project"),
      taskId: task?.id ?? "",
      title: task?.title ?? title,
      status: task?.status ?? "todo",
      description: task?.description ?? "",
      note: "",
      busy: false,
    };
    setTaskDialog({ ...opened, note: noteDrafts.current.get(noteKey(opened)) ?? "" });
  };
  const closeTaskDialog = () => {
    const dialog = taskDialog;
    if (dialog?.note.trim()) noteDrafts.current.set(noteKey(dialog), dialog.note);
    else if (dialog) noteDrafts.current.delete(noteKey(dialog));
    setTaskDialog(null);
  };

  const onChip = async (sigil: Sigil, name: string) => {
    const room = props.selected;
    if (sigil === "+") {
      await orToastFailure(props.toast, async () => {
        const project = await actions.linkProject(name);
        if (project) props.onOpenModule?.("haldervinor", { id: project.id });
      });
      return;
    }
    if (sigil === "#") {
      const found = findTaskByTitle(projects, name, room?.project_id ?? "");
      if (found) openTaskDialog(found.project, found.task, name);
      else openTaskDialog(projects.find((p) => p.id === room?.project_id) ?? projects[0] ?? null, null, name);
      return;
    }
    const person = directoryPerson(props.directory, name);
    if (person) {
      try {
        const direct: TalkChannel = await api.talkOpenDirect({
          body: { target_type: "dm_user", target_id: personTarget(person), target_label: person.display_name },
        });
        await props.selectRoom(direct);
        return;
      } catch (failure) {
        props.toast(errorText(failure));
      }
    }
    const agent = isAgentName(props.directory, name);
    if (agent) {
      setReplyAgent(agent.id);
      textareaRef.current?.focus();
      props.toast(trf("AI Agent kiválasztva: {0}", "Selected AI Agent: {0}", [agent.name]));
      return;
    }
    if (props.onOpenModule) props.onOpenModule("benthalursia");
    else props.toast(`@${name}`);
  };

  const saveTaskDialog = async () => {
    const dialog = taskDialog;
    if (!dialog || dialog.busy) return;
    setTaskDialog({ ...dialog, busy: true });
    try {
      const stamp = `[Murrowen · ${noteStamp(bcp47)}] ${props.userLabel || "me"}: `;
      if (dialog.taskId) {
        const project = projects.find((p) => p.id === dialog.projectId);
        const task = project?.tasks.find((t) => t.id === dialog.taskId);
        if (project && task && dialog.note.trim())
          await actions.appendToTask(project, task, `${stamp}${dialog.note.trim()}`, "");
      } else {
        const project = projects.find((p) => p.id === dialog.projectId) ?? null;
        const made = await actions.createTask(dialog.title, project, props.selected?.participants[0] ?? "", "");
        // The task exists from here: a retry after a failed note appends the note to it instead
        // of making a second task.
        if (made) setTaskDialog((old) => (old ? { ...old, taskId: made.task.id, projectId: made.project.id } : old));
        if (made && dialog.note.trim()) {
          const saved: LinkTask = await api.projectsUpdateTask(made.project.id, made.task.id, {
            body: { description: appendNote("", `${stamp}${dialog.note.trim()}`) },
          });
          setProjects(
            live.current.projects.map((p) =>
              p.id === made.project.id ? { ...p, tasks: p.tasks.map((t) => (t.id === saved.id ? saved : t)) } : p,
            ),
          );
        }
      }
      noteDrafts.current.delete(noteKey(dialog));
      setTaskDialog(null);
    } catch (failure) {
      props.toast(errorText(failure));
      setTaskDialog((old) => (old ? { ...old, busy: false } : old));
    }
  };

  const setTaskStatus = async (status: string) => {
    const dialog = taskDialog;
    if (!dialog?.taskId) return;
    setTaskDialog({ ...dialog, status, busy: true });
    try {
      const saved: LinkTask = await api.projectsUpdateTask(dialog.projectId, dialog.taskId, { body: { status } });
      setProjects(
        live.current.projects.map((p) =>
          p.id === dialog.projectId ? { ...p, tasks: p.tasks.map((t) => (t.id === saved.id ? saved : t)) } : p,
        ),
      );
      props.toast(tr("Feladat állapota frissítve!", "Task status updated!"));
    } catch (failure) {
      props.toast(errorText(failure));
      // The selector shows again the status the task keeps.
      setTaskDialog((old) => (old ? { ...old, status: dialog.status } : old));
    } finally {
      setTaskDialog((old) => (old ? { ...old, busy: false } : old));
    }
  };

  const executeCard = async (append: (message: TalkMessage) => void) => {
    if (!card || card.busy) return;
    setCard({ ...card, busy: true });
    const progress: IntentProgress = { ...card.progress };
    try {
      const room = actionsOn({ current: live.current.props.selected });
      const message = await room.executeIntent(card.suggestion, card, progress);
      if (message) append(message);
      setCard(null);
    } catch (failure) {
      props.toast(errorText(failure));
      setCard((old) => (old ? { ...old, busy: false, progress } : old));
    }
  };

  return {
    textareaRef: textareaRef as RefObject<HTMLTextAreaElement | null>,
    projects,
    trigger,
    suggestions,
    highlight,
    mode,
    setMode,
    replyAgent,
    setReplyAgent,
    card,
    setCard,
    networkReady,
    /** Starts loading the intent network (the composer took the focus). */
    warmUp,
    taskDialog,
    setTaskDialog,
    /** Closes the task dialog, keeping its note for the next opening of that task. */
    closeTaskDialog,
    onDraftChange,
    /** Closes the suggestion popover (the composer was emptied by a send). */
    closeSuggestions: () => setTrigger(null),
    onKeyDown,
    choose,
    sigilButton,
    onChip,
    saveTaskDialog,
    setTaskStatus,
    executeCard,
    openProject: (id: string) => props.onOpenModule?.("haldervinor", { id }),
    /** Send-time rules of a message sent in `room`, after uploads and before it is created. */
    beforeSend: (text: string, room: TalkChannel) => actionsOn({ current: room }).runSendRules(text, mode),
    /** A suggestion on the text just sent. */
    afterSend: (text: string) => void suggest(text),
  };
}

export type ComposerAssist = ReturnType<typeof useComposerAssist>;

/** "TF.js AI Active" once the network is ready. */
export function IntentNetworkBadge(props: { assist: ComposerAssist }) {
  const { tr } = useI18n();
  return (
    <span className="chat-badge chat-assist-net" data-testid="chat-assist-net" data-ready={props.assist.networkReady}>
      {props.assist.networkReady ? tr("TF.js AI Aktív", "TF.js AI Active") : tr("TF.js Indul…", "TF.js Starting…")}
    </span>
  );
}

export function SigilButtons(props: { assist: ComposerAssist }) {
  const { tr } = useI18n();
  const buttons: Array<[Sigil, string]> = [
    ["@", tr("Személy vagy ügynök említése", "Mention a person or agent")],
    ["+", tr("Projekt csatolása", "Link a project")],
    ["#", tr("Feladat megnevezése", "Name a task")],
  ];
  return (
    <span className="chat-assist-sigils">
      {buttons.map(([sigil, title]) => (
        <button
          key={sigil}
          type="button"
          title={title}
          data-testid={`chat-sigil-${sigil === "@" ? "mention" : sigil === "+" ? "project" : "task"}`}
          onClick={() => props.assist.sigilButton(sigil)}
        >
          {sigil}
        </button>
      ))}
    </span>
  );
}

/** A message body with its sigil tokens as clickable chips. */
export function LinkedBody(props: { assist: ComposerAssist; body: string }) {
  return (
    <>
      {splitBody(props.body).map((segment, index) =>
        "text" in segment ? (
          <span key={index}>{segment.text}</span>
        ) : (
          <button
            key={index}
            type="button"
            className={`chat-chip chat-chip-${segment.sigil === "@" ? "mention" : segment.sigil === "+" ? "project" : "task"}`}
            data-testid="chat-chip"
            data-sigil={segment.sigil}
            data-name={segment.name}
            onClick={() => void props.assist.onChip(segment.sigil, segment.name)}
          >
            {segment.sigil}
            {segment.name}
          </button>
        ),
      )}
    </>
  );
}

/** The popover, link bar, intent card and task dialog around the composer. */
export function ComposerAssistPanel(props: {
  assist: ComposerAssist;
  draft: string;
  onMessage: (m: TalkMessage) => void;
}) {
  const { tr } = useI18n();
  const { assist } = props;
  const links = parseLinks(props.draft);
  const card = assist.card;
  const dialog = assist.taskDialog;
  // Enter in one of the card's fields does what its one button does.
  const execute = () => void assist.executeCard(props.onMessage);
  const kinds = card?.suggestion.intent ?? "";
  const modes: Array<[TaskLinkMode, string]> = [
    ["auto", tr("Hozzáírás / Új", "Append / New")],
    ["create", tr("Mindig új feladat", "Always new task")],
    ["mention_only", tr("Csak említés", "Mention only")],
  ];
  return (
    <>
      {assist.trigger && assist.suggestions.length > 0 && (
        <div className="chat-assist-popover" data-testid="chat-suggestions" role="listbox">
          {assist.suggestions.map((item, index) => (
            <div
              key={item.id}
              role="option"
              aria-selected={index === assist.highlight}
              className={`chat-assist-item${index === assist.highlight ? " chat-assist-item-active" : ""}`}
              data-testid="chat-suggestion"
              data-id={item.id}
              onMouseDown={(event) => {
                event.preventDefault();
                void assist.choose(item);
              }}
            >
              <span className="chat-assist-label">{item.label}</span>
              <span className="chat-muted">{item.subLabel}</span>
            </div>
          ))}
        </div>
      )}
      {hasLinks(links) && (
        <div className="chat-assist-linkbar" data-testid="chat-linkbar">
          {links.projects.length > 0 && (
            <span>
              {tr("Projekt", "Project")}: {links.projects.map((name) => `+${name}`).join(", ")}
            </span>
          )}
          {links.tasks.length > 0 && (
            <span>
              {tr("Feladat", "Task")}: {links.tasks.map((name) => `#${name}`).join(", ")}
            </span>
          )}
          {links.mentions.length > 0 && (
            <span>
              {tr("Értesítés", "Notify")}: {links.mentions.map((name) => `@${name}`).join(", ")}
            </span>
          )}
          {links.tasks.length > 0 && (
            <span className="chat-assist-modes">
              {modes.map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  data-testid={`chat-linkmode-${value}`}
                  className={assist.mode === value ? "chat-assist-mode-active" : ""}
                  onClick={() => assist.setMode(value)}
                >
                  {label}
                </button>
              ))}
            </span>
          )}
        </div>
      )}
      {card && (
        <div className="chat-assist-card" data-testid="chat-intent-card" data-intent={card.suggestion.intent}>
          <div className="chat-assist-card-head">
            <strong>{tr("TensorFlow.js AI Javaslat:", "TensorFlow.js AI Suggestion:")}</strong>{" "}
            <span>{card.suggestion.summary}</span>{" "}
            <span className="chat-muted">
              {Math.round(card.suggestion.confidence * 100)}%{card.suggestion.usedNetwork ? " · NN" : ""}
            </span>
            <button
              type="button"
              className="chat-assist-close"
              aria-label={tr("Bezárás", "Close")}
              onClick={() => assist.setCard(null)}
            >
              ×
            </button>
          </div>
          <div className="chat-assist-fields">
            {(kinds === "create_project_and_task" || kinds === "create_project") && (
              <EnterInput
                testId="chat-intent-project"
                value={card.projectName}
                placeholder={tr("Projekt neve", "Project name")}
                onValue={(value) => assist.setCard({ ...card, projectName: value })}
                onEnter={execute}
              />
            )}
            {(kinds === "create_project_and_task" || kinds === "create_task") && (
              <EnterInput
                testId="chat-intent-task"
                value={card.taskTitle}
                placeholder={tr("Feladat címe", "Task title")}
                onValue={(value) => assist.setCard({ ...card, taskTitle: value })}
                onEnter={execute}
              />
            )}
            <EnterInput
              testId="chat-intent-assignee"
              value={card.assignee}
              placeholder={tr("Felelős", "Assignee")}
              onValue={(value) => assist.setCard({ ...card, assignee: value })}
              onEnter={execute}
            />
            <EnterInput
              type="date"
              testId="chat-intent-date"
              value={card.dueDate}
              onValue={(value) => assist.setCard({ ...card, dueDate: value })}
              onEnter={execute}
            />
            <button type="button" data-testid="chat-intent-execute" disabled={card.busy} onClick={execute}>
              {card.busy ? tr("Folyamatban…", "Working…") : tr("Létrehozás 1 kattintással", "Create in 1 Click")}
            </button>
          </div>
        </div>
      )}
      {dialog && <TaskDialog assist={assist} dialog={dialog} />}
    </>
  );
}

/**
 * The task quick dialog, a modal dialog: it takes the focus and keeps Tab inside, Escape or a
 * press beside it closes it unless a request runs, and the focus goes back to the chip.
 */
function TaskDialog(props: { assist: ComposerAssist; dialog: TaskDialogState }) {
  const { tr } = useI18n();
  const { assist, dialog } = props;
  return (
    <Modal
      title={`#${dialog.title}`}
      testId="chat-task-dialog"
      busy={dialog.busy}
      onClose={assist.closeTaskDialog}
      footer={
        <>
          <button
            type="button"
            data-testid="chat-task-save"
            disabled={dialog.busy}
            onClick={() => void assist.saveTaskDialog()}
          >
            {dialog.taskId ? tr("Hozzáírás", "Append note") : tr("Feladat létrehozása", "Create task")}
          </button>
          {dialog.projectId && (
            <button type="button" disabled={dialog.busy} onClick={() => assist.openProject(dialog.projectId)}>
              {tr("Projekt megnyitása", "Open project")}
            </button>
          )}
          <button type="button" disabled={dialog.busy} onClick={assist.closeTaskDialog}>
            {tr("Mégse", "Cancel")}
          </button>
        </>
      }
    >
      <div className="chat-assist-dialog">
        <div className="chat-muted">+{dialog.projectName}</div>
        {dialog.description && <pre className="chat-assist-description">{dialog.description}</pre>}
        {dialog.taskId && (
          <Select
            testId="chat-task-status"
            value={dialog.status}
            disabled={dialog.busy}
            onChange={(value) => void assist.setTaskStatus(value)}
            options={[
              { value: "todo", label: tr("Teendő", "To Do") },
              { value: "in_progress", label: tr("Folyamatban", "In Progress") },
              { value: "done", label: tr("Kész", "Done") },
            ]}
          />
        )}
        <TextArea
          testId="chat-task-note"
          value={dialog.note}
          disabled={dialog.busy}
          placeholder={tr("Megjegyzés", "Note")}
          onValue={(note) => assist.setTaskDialog({ ...dialog, note })}
        />
      </div>
    </Modal>
  );
}
