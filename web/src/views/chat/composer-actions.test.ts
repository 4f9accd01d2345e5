import { beforeEach, describe, expect, it, vi } from "vitest";
import { english, englishWith } from "../../i18n/fixed-language.test-support";

// The service as a recorder of calls with small answers; the rules run against it.
const calls: Array<[string, ...unknown[]]> = [];
// The routes whose next call fails (the service went away).
const failing = new Set<string>();
let nextId = 0;
vi.mock("../../shell/api", () => {
  const answer =
    (name: string, make: (...args: unknown[]) => unknown) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args]);
      if (failing.delete(name)) throw new Error("service gone");
      return make(...args);
    };
  const body = (options: unknown) => (options as { body: Record<string, unknown> }).body;
  return {
    api: {
      contactsUpsert: answer("contactsUpsert", (o) => ({ id: `c${++nextId}`, ...body(o) })),
      talkChannelsUpdate: answer("talkChannelsUpdate", (id, o) => ({ ...room, id, ...body(o) })),
      projectsCreate: answer("projectsCreate", (o) => ({ id: `p${++nextId}`, tasks: [], ...body(o) })),
      projectsCreateTask: answer("projectsCreateTask", (projectId, o) => ({
        id: `t${++nextId}`,
        project_id: projectId,
        status: "todo",
        description: "",
        ...body(o),
      })),
      projectsUpdateTask: answer("projectsUpdateTask", (_projectId, taskId, o) => ({
        ...projects.flatMap((p) => p.tasks).find((t) => t.id === taskId),
        ...body(o),
      })),
      talkOpenDirect: answer("talkOpenDirect", () => ({ id: "dm1" })),
      talkMessagesCreate: answer("talkMessagesCreate", (id, o) => ({ id: `m${++nextId}`, channel_id: id, ...body(o) })),
    },
  };
});

import type { TalkChannel, TalkDirectory } from "./chat-rules";
import { directoryAgent, directoryUser, talkChannel, talkDirectory } from "./chat-records.test-support";
import { composerActions } from "./composer-actions";
import type { LinkProject } from "./composer-links";

let room: TalkChannel;
let projects: LinkProject[];
const directory: TalkDirectory = talkDirectory({
  machines: [],
  users: [
    directoryUser({
      id: "u1",
      display_name: "Anna",
      email: "anna@example.org",
      quendrial_id: "qid-anna",
      is_self: false,
      online: true,
      role_tag: "",
    }),
    directoryUser({ id: "u0", display_name: "Me", email: "me@example.org", is_self: true, online: true, role_tag: "" }),
  ],
  agents: [directoryAgent({ id: "a1", name: "Helper", provider: "ollama", model_name: "m" })],
});

function setup(locale = "en-GB") {
  const said: string[] = [];
  const actions = composerActions({
    channel: () => room,
    replaceChannel: (channel) => (room = channel),
    contacts: () => [],
    prependContact: () => undefined,
    projects: () => projects,
    setProjects: (list) => (projects = list),
    directory: () => directory,
    userLabel: () => "Me",
    lang: () => "en",
    locale: () => locale,
    say: (text) => said.push(text),
    tr: english,
    trf: englishWith,
  });
  return { actions, said };
}

const names = () => calls.map(([name]) => name);

describe("send-time link rules", () => {
  beforeEach(() => {
    calls.length = 0;
    nextId = 0;
    room = talkChannel({
      id: "r1",
      name: "Launch",
      kind: "group",
      project_id: "p-web",
      linked_folder_uri: "/srv/launch",
      participants: ["Me"],
      target_type: "",
    });
    projects = [
      {
        id: "p-web",
        name: "Web",
        tasks: [{ id: "t-copy", project_id: "p-web", title: "Copy", status: "todo", assignee: "", description: "old" }],
      },
    ];
  });

  it("appends a dated note to a task found by title and gives it the first mention", async () => {
    const { actions, said } = setup();
    await actions.runSendRules("#copy is done @Dora", "auto");
    const update = calls.find(([name]) => name === "projectsUpdateTask")!;
    const body = (update[3] as { body: { description: string; assignee: string } }).body;
    expect(body.assignee).toBe("Dora");
    expect(body.description).toMatch(/^old\n\n\[Murrowen · #Launch · .+\] Me: #copy is done @Dora$/);
    expect(said).toContain("Appended note to task (#Copy)");
    expect(room.participants).toEqual(["Me", "Dora"]);
    expect(names().filter((n) => n === "projectsCreateTask")).toHaveLength(0);
  });

  it("dates the note line in the interface's language, not the browser's", async () => {
    const { actions } = setup("hu-HU");
    await actions.runSendRules("#copy kész", "auto");
    const update = calls.find(([name]) => name === "projectsUpdateTask")!;
    const body = (update[3] as { body: { description: string } }).body;
    // Hungarian writes "2026. 12. 30. 22:06:23"; the browser's own locale would not.
    expect(body.description).toMatch(
      /\[Murrowen · #Launch · \d{4}\. \d{2}\. \d{2}\. \d{1,2}:\d{2}:\d{2}\] Me: #copy kész$/,
    );
  });

  it('"create" makes a task with an existing title again; "mention_only" touches no task', async () => {
    const { actions } = setup();
    await actions.runSendRules("#Copy again", "create");
    const created = calls.find(([name]) => name === "projectsCreateTask")!;
    expect(created[1]).toBe("p-web");
    expect((created[2] as { body: Record<string, string> }).body).toEqual({
      title: "Copy",
      assignee: "",
      due_date: "",
      folder_uri: "/srv/launch",
      source_ref: "murrowen:r1",
    });
    calls.length = 0;
    await actions.runSendRules("#Copy #Other", "mention_only");
    expect(names()).toEqual([]);
  });

  it("a project link that finds none creates it with the room's members and links the room", async () => {
    const { actions } = setup();
    await actions.runSendRules('+"Big Launch" #Kickoff', "auto");
    const made = calls.find(([name]) => name === "projectsCreate")!;
    expect((made[1] as { body: unknown }).body).toEqual({
      name: "Big Launch",
      description: "Created from Murrowen room: Launch",
      tags: ["murrowen"],
      members: ["Me"],
    });
    expect(room.project_id).toBe(projects[0].id);
    // The task goes into the project linked by this message.
    expect(calls.find(([name]) => name === "projectsCreateTask")![1]).toBe(projects[0].id);
  });

  it("agents are not invited; directory people get a notice in their direct chat, except in that chat", async () => {
    const { actions } = setup();
    await actions.runSendRules("@Helper and @anna@example.org look", "auto");
    await vi.waitFor(() => expect(names()).toContain("talkMessagesCreate"));
    expect(calls.some(([name, o]) => name === "contactsUpsert" && JSON.stringify(o).includes("Helper"))).toBe(false);
    const open = calls.find(([name]) => name === "talkOpenDirect")!;
    expect((open[1] as { body: unknown }).body).toEqual({
      target_type: "dm_user",
      target_id: "qid-anna",
      target_label: "Anna",
    });
    const notice = calls.find(([name]) => name === "talkMessagesCreate")!;
    expect((notice[2] as { body: { body: string } }).body.body).toBe("🔔 #Launch: @Helper and @anna@example.org look");

    calls.length = 0;
    room = { ...room, target_type: "dm_user", target_id: "QID-ANNA" };
    // A notice's direct chat is asked for while the rules run (as the first one above was).
    await actions.runSendRules("@Anna hi", "auto");
    expect(names()).not.toContain("talkOpenDirect");
  });

  // The intent card's suggestion of a project "Atlas" with its task "Kick off".
  const kAtlasIntent = {
    intent: "create_project_and_task" as const,
    confidence: 0.9,
    summary: "",
    projectName: "Atlas",
    taskTitle: "Kick off",
    people: [],
    dueDate: "",
    usedNetwork: false,
  };

  it("the intent card creates project, task and a system line; a room participant is not invited again", async () => {
    const { actions } = setup();
    const message = await actions.executeIntent(kAtlasIntent, {
      projectName: "Atlas",
      taskTitle: "Kick off",
      assignee: "Me",
      dueDate: "2026-05-15",
    });
    expect(names()).toEqual(["projectsCreate", "talkChannelsUpdate", "projectsCreateTask", "talkMessagesCreate"]);
    expect(message).toMatchObject({
      sender: "TensorFlow.js AI",
      kind: "system",
      sender_type: "agent",
      body: 'TensorFlow.js action executed: +Atlas · #"Kick off" · @Me',
    });
  });

  it("a retry of an intent card whose room line failed makes no second project or task", async () => {
    const { actions } = setup();
    const fields = { projectName: "Atlas", taskTitle: "Kick off", assignee: "", dueDate: "" };
    failing.add("talkMessagesCreate");
    const progress = {};
    await expect(actions.executeIntent(kAtlasIntent, fields, progress)).rejects.toThrow("service gone");
    calls.length = 0;
    const message = await actions.executeIntent(kAtlasIntent, fields, progress);
    expect(names()).toEqual(["talkMessagesCreate"]);
    expect(message).toMatchObject({ body: 'TensorFlow.js action executed: +Atlas · #"Kick off"' });
  });
});
