// What the composer's sigils and intent card do through the service: invite a person into the
// room (a contact and a participant), link or create the room's project, create a task or
// append a note to one, notify mentioned people in their direct chats, and carry out an intent
// suggestion. Every operation reads the view's current records through the getters it is given.
import { api } from "../../shell/api";
import type { TalkChannel, TalkDirectory, TalkDirectoryUser, TalkMessage } from "./chat-rules";
import {
  appendNote,
  findTaskByTitle,
  parseLinks,
  sigilToken,
  type LinkProject,
  type LinkTask,
  type TaskLinkMode,
  type Translate,
  type TranslateFormat,
} from "./composer-links";
import type { IntentSuggestion } from "./intent-rules";
import { errorText } from "../../components/error-text";

export interface AssistContact {
  id: string;
  name: string;
}

export interface AssistDeps {
  channel: () => TalkChannel | null;
  replaceChannel: (channel: TalkChannel) => void;
  contacts: () => AssistContact[];
  prependContact: (contact: AssistContact) => void;
  projects: () => LinkProject[];
  setProjects: (projects: LinkProject[]) => void;
  directory: () => TalkDirectory | null;
  userLabel: () => string;
  lang: () => string;
  /** The interface language's BCP 47 tag: the dates of note lines are written in it. */
  locale: () => string;
  say: (text: string) => void;
  tr: Translate;
  trf: TranslateFormat;
}

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();
/** The local date and time of a note line, in the interface's language. */
export const noteStamp = (locale: string, at: Date = new Date()) => at.toLocaleString(locale);

/** A person of the directory other than oneself named by display name, e-mail or id. */
export function directoryPerson(directory: TalkDirectory | null, name: string): TalkDirectoryUser | null {
  return (
    directory?.users.find(
      (user) =>
        !user.is_self &&
        [user.display_name, user.email, user.quendrial_id ?? ""].some((field) => field && same(field, name)),
    ) ?? null
  );
}

/** The direct-chat target of a person: the Quendrial id, else the e-mail, else the id. */
export function personTarget(user: TalkDirectoryUser): string {
  return user.quendrial_id || user.email || user.id;
}

export function isAgentName(directory: TalkDirectory | null, name: string) {
  return directory?.agents.find((agent) => same(agent.name, name)) ?? null;
}

export function composerActions(deps: AssistDeps) {
  const { tr, trf } = deps;

  const replaceTask = (task: LinkTask & { project_id?: string }, first: boolean) => {
    deps.setProjects(
      deps.projects().map((project) => {
        if (project.id !== task.project_id) return project;
        const rest = project.tasks.filter((known) => known.id !== task.id);
        const index = project.tasks.findIndex((known) => known.id === task.id);
        if (first || index < 0) return { ...project, tasks: [task, ...rest] };
        const tasks = [...project.tasks];
        tasks[index] = task;
        return { ...project, tasks };
      }),
    );
  };

  const invitePerson = async (rawName: string) => {
    const name = rawName.trim();
    const room = deps.channel();
    if (!name || !room) return;
    if (!deps.contacts().some((contact) => same(contact.name, name))) {
      const contact: AssistContact = await api.contactsUpsert({
        body: {
          name,
          role_tag: "colleague",
          notes: trf("Meghívva Murrowen-ból ({0})", "Invited from Murrowen ({0})", [room.name]),
        },
      });
      deps.prependContact(contact);
    }
    if (!room.participants.includes(name)) {
      const updated: TalkChannel = await api.talkChannelsUpdate(room.id, {
        body: { participants: [...room.participants, name] },
      });
      deps.replaceChannel(updated);
    }
    deps.say(trf("Meghívva: @{0}", "Invited @{0}", [name]));
  };

  /** The project by id (`byId`) or by name, created when a name finds none; linked to the room. */
  const linkProject = async (key: string, byId = false): Promise<LinkProject | null> => {
    const room = deps.channel();
    let project = deps.projects().find((known) => (byId ? known.id === key : same(known.name, key))) ?? null;
    if (!project && !byId && key.trim()) {
      const made: LinkProject = await api.projectsCreate({
        body: {
          name: key.trim(),
          description: trf("Murrowen szobából létrehozva: {0}", "Created from Murrowen room: {0}", [room?.name ?? ""]),
          tags: ["murrowen"],
          members: room?.participants ?? [],
        },
      });
      project = { ...made, tasks: made.tasks ?? [] };
      deps.setProjects([project, ...deps.projects()]);
      deps.say(trf("Új projekt létrehozva: {0}", "Created project {0}", [project.name]));
    }
    if (project && room && room.project_id !== project.id) {
      const updated: TalkChannel = await api.talkChannelsUpdate(room.id, { body: { project_id: project.id } });
      deps.replaceChannel(updated);
    }
    return project;
  };

  const createTask = async (
    title: string,
    project: LinkProject | null,
    assignee: string,
    dueDate: string,
  ): Promise<{ project: LinkProject; task: LinkTask } | null> => {
    const room = deps.channel();
    if (!room || !title.trim()) return null;
    const target =
      project ??
      deps.projects().find((known) => known.id === room.project_id) ??
      (await linkProject(`Murrowen · ${room.name}`));
    if (!target) return null;
    const task: LinkTask = await api.projectsCreateTask(target.id, {
      body: {
        title: title.trim(),
        assignee: assignee || "",
        due_date: dueDate || "",
        folder_uri: room.linked_folder_uri || "",
        source_ref: `murrowen:${room.id}`,
      },
    });
    replaceTask({ ...task, project_id: target.id }, true);
    deps.say(trf("Feladat létrehozva (#{0})", "Created task #{0}", [task.title]));
    return { project: target, task };
  };

  /** Appends a dated note line to a task's description; keeps or sets the assignee. */
  const appendToTask = async (project: LinkProject, task: LinkTask, line: string, assignee: string) => {
    const saved: LinkTask = await api.projectsUpdateTask(project.id, task.id, {
      body: { description: appendNote(task.description ?? "", line), assignee: task.assignee || assignee },
    });
    replaceTask({ ...saved, project_id: project.id }, false);
    deps.say(trf("Hozzáírva a feladathoz (#{0})", "Appended note to task (#{0})", [task.title]));
  };

  const notifyMentions = (mentions: string[], text: string) => {
    const room = deps.channel();
    if (!room) return;
    for (const name of mentions) {
      const person = directoryPerson(deps.directory(), name);
      if (!person) continue;
      const target = personTarget(person);
      if (room.target_type === "dm_user" && same(room.target_id ?? "", target)) continue;
      const work = async () => {
        const direct: TalkChannel = await api.talkOpenDirect({
          body: { target_type: "dm_user", target_id: target, target_label: person.display_name },
        });
        await api.talkMessagesCreate(direct.id, {
          body: {
            sender: deps.userLabel(),
            kind: "text",
            body: `🔔 #${room.name}: ${text}`,
            translated_body: "",
            lang: deps.lang(),
            attachment_uri: "",
            attachment_name: "",
            sender_type: "user",
          },
        });
      };
      void work().catch(() => undefined);
    }
  };

  /** The send-time rules: invitations, project links, task notes or new tasks, notifications. */
  const runSendRules = async (text: string, mode: TaskLinkMode) => {
    const links = parseLinks(text);
    const directory = deps.directory();
    for (const name of links.mentions)
      if (!isAgentName(directory, name)) await invitePerson(name).catch(() => undefined);
    let working: LinkProject | null = deps.projects().find((known) => known.id === deps.channel()?.project_id) ?? null;
    for (const name of links.projects) {
      const linked = await linkProject(name).catch(() => null);
      if (linked) working = linked;
    }
    if (mode !== "mention_only") {
      const room = deps.channel();
      for (const title of links.tasks) {
        const found = mode === "create" ? null : findTaskByTitle(deps.projects(), title, working?.id ?? "");
        if (found && room) {
          const line = `[Murrowen · #${room.name} · ${noteStamp(deps.locale())}] ${deps.userLabel()}: ${text}`;
          await appendToTask(found.project, found.task, line, links.mentions[0] ?? "").catch((failure) =>
            deps.say(errorText(failure)),
          );
        } else {
          await createTask(title, working, links.mentions[0] ?? "", "").catch(() => null);
        }
      }
    }
    notifyMentions(links.mentions, text);
  };

  /** Carries out an intent card: project, invitation, task, then a system line in the room.
   *  `progress` keeps the task once made, so a retry after a later step failed makes no second
   *  one (the project and the invitation are found again by name). */
  const executeIntent = async (
    suggestion: IntentSuggestion,
    fields: { projectName: string; taskTitle: string; assignee: string; dueDate: string },
    progress: IntentProgress = {},
  ): Promise<TalkMessage | null> => {
    const room = deps.channel();
    if (!room) return null;
    let project: LinkProject | null = deps.projects().find((known) => known.id === room.project_id) ?? null;
    if (suggestion.intent === "create_project_and_task" || suggestion.intent === "create_project")
      project = await linkProject(fields.projectName.trim() || tr("Új Projekt", "New Project"));
    const assignee = fields.assignee.trim();
    // The room's own participants (by default the first one, often this machine) are already in.
    if (assignee && !room.participants.includes(assignee)) await invitePerson(assignee);
    if (suggestion.intent === "create_project_and_task" || suggestion.intent === "create_task") {
      const made =
        progress.made ??
        (await createTask(fields.taskTitle.trim() || tr("Új feladat", "New task"), project, assignee, fields.dueDate));
      if (made) progress.made = made;
      project = made?.project ?? project;
    }
    // Names with blanks go in quotes so that the line's chips name the whole project or task.
    let body = `${tr("TensorFlow.js művelet végrehajtva:", "TensorFlow.js action executed:")} ${sigilToken("+", project?.name ?? fields.projectName)}`;
    if (suggestion.intent !== "create_project" && suggestion.intent !== "invite_person")
      body += ` · ${sigilToken("#", fields.taskTitle)}`;
    if (assignee) body += ` · ${sigilToken("@", assignee)}`;
    return api.talkMessagesCreate(room.id, {
      body: { sender: "TensorFlow.js AI", kind: "system", body, lang: deps.lang(), sender_type: "agent" },
    });
  };

  return { invitePerson, linkProject, createTask, appendToTask, runSendRules, notifyMentions, executeIntent };
}

export type ComposerActions = ReturnType<typeof composerActions>;

/** What an intent card has made so far. */
export interface IntentProgress {
  made?: { project: LinkProject; task: LinkTask };
}
