import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { formatDateTime } from "../../helpers/format";
import { clearViewCacheMemoryForTest, writeViewCache } from "../../helpers/viewCache";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { choose, typeText, settle } from "../../helpers/view-events.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { Automation } from "./automation-rules";
import { automationRecord } from "./automation-record.test-support";

// The service: the rules, projects, agents and channels it lists, and the requests it was sent.
let rules: Automation[] = [];
let projects: Array<{ id: string; name: string }> = [];
let agents: Array<{ id: string; name: string }> = [];
let channels: Array<{ id: string; name: string; provider: string }> | null = null;
let failList: string | null = null;
let failSave: string | null = null;
let saving: Promise<void> = Promise.resolve();
let listing: Promise<void> = Promise.resolve();
let finishRun = () => {};
// Each rule's run in progress, answered when the test calls its entry.
const finishRuns: Record<string, () => void> = {};
// What a switch's save waits for before it answers.
let switching: Promise<void> = Promise.resolve();
let runs: Array<Record<string, unknown>> = [];
let failRuns: string | null = null;
// What a deletion waits for before it answers, and the message it is then refused with.
let deleting: Promise<void> = Promise.resolve();
let failDelete: string | null = null;
const sent: Array<{ route: string; id?: string; body?: Record<string, unknown> }> = [];
const stored = (body: Record<string, unknown>, id: string) => ({ ...rule({}), ...body, id }) as Automation;
vi.mock("../../shell/api", () => ({
  api: {
    automationsList: async () => {
      // The rules as they are when asked, answered once `listing` settles.
      const answer = rules;
      await listing;
      if (failList) throw new Error(failList);
      return answer;
    },
    projectsList: async () => projects,
    agentsList: async () => agents,
    connectChannelsList: async () => {
      if (!channels) throw new Error("no connectors");
      return channels;
    },
    automationsUpsert: async (options: { body: Record<string, unknown> }) => {
      sent.push({ route: "POST", body: options.body });
      await saving;
      if (failSave) throw new Error(failSave);
      return stored(options.body, "auto_new");
    },
    automationsRun: (id: string) => {
      sent.push({ route: "RUN", id });
      return new Promise(
        (resolve) => (finishRun = finishRuns[id] = () => resolve({ id: "run_9", output: "3 files moved" })),
      );
    },
    automationsRuns: async (id: string) => {
      sent.push({ route: "RUNS", id });
      if (failRuns) throw new Error(failRuns);
      return runs;
    },
    automationsDelete: async (id: string) => {
      sent.push({ route: "DELETE", id });
      await deleting;
      if (failDelete) throw new Error(failDelete);
      return { ok: true };
    },
    automationsUpdate: async (id: string, options: { body: Record<string, unknown> }) => {
      sent.push({ route: "PUT", id, body: options.body });
      await switching;
      if (failSave) throw new Error(failSave);
      return stored(options.body, id);
    },
  },
}));
// The folder picker: one button that picks a folder; it takes no keys of its own.
vi.mock("../picker/FilePicker", () => ({
  default: (props: { onSelect: (path: string) => void; title: string }) => (
    <div data-testid="picker" data-title={props.title}>
      <button data-testid="picker-choose" onClick={() => props.onSelect("/srv/inbox")} />
    </div>
  ),
}));

const { default: RuvellanView } = await import("./RuvellanView");
const dom = mountedRoot();
const toasts: string[] = [];

const rule = (patch: Partial<Automation>): Automation =>
  automationRecord({
    name: "Inbox guard",
    event_type: "folder_size_exceeds",
    action_kind: "notify_in_app",
    action_config: {},
    watch_path: "/srv/inbox",
    threshold_mb: 700,
    conditions: [{ kind: "folder_size_exceeds", path: "/srv/inbox", operator: "gt", value: "700" }],
    actions: [{ kind: "notify_in_app", config: { message: "full" } }],
    run_count: 2,
    ...patch,
  });

const $ = <T extends Element = HTMLElement>(testId: string) =>
  dom.container.querySelector<T>(`[data-testid=${testId}]`);
const all = (testId: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid=${testId}]`)];
const click = async (element: Element | null) => {
  await act(async () => {
    element!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
};
const press = (element: Element | null) =>
  act(() => void element!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
const mount = async (lang = "en") => {
  const props = {
    moduleId: "ruvellan",
    onHome: () => {},
    showToast: (text: string) => toasts.push(text),
    phone: false,
    popout: false,
  };
  await renderInLanguage(dom, lang, <RuvellanView {...props} />);
  await settle();
};
/** Opens the view and the studio of a new rule. */
const openNewRule = async (lang = "en") => {
  await mount(lang);
  await click($("ru-new"));
};

beforeEach(() => {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  rules = [rule({})];
  projects = [{ id: "p1", name: "Ops" }];
  agents = [];
  channels = null;
  failList = null;
  saving = Promise.resolve();
  failSave = null;
  listing = Promise.resolve();
  sent.length = 0;
  toasts.length = 0;
  runs = [];
  failRuns = null;
  deleting = Promise.resolve();
  failDelete = null;
  switching = Promise.resolve();
});

describe("loading the automations", () => {
  it("shows the list placeholder while the first load runs with nothing cached", async () => {
    let release = () => {};
    listing = new Promise((resolve) => (release = resolve));
    await mount();
    expect(dom.container.querySelector("[aria-busy=true]")).not.toBeNull();
    expect($("ruvellan-view")).toBeNull();
    await act(async () => release());
    await settle();
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Inbox guard"]);
  });

  it("a first load that fails does not claim there are no rules, and Refresh lists them once the service answers", async () => {
    failList = "service down";
    await mount();
    expect(toasts).toEqual(["Error: service down"]);
    expect(dom.container.querySelector(".ru-empty")).toBeNull();
    failList = null;
    await click(dom.container.querySelector('button[title="Refresh"]'));
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Inbox guard"]);
    await click($("ru-delete"));
    expect(dom.container.querySelector(".ru-empty")?.textContent).toBe(
      'No rules in this view. Click "+ New Automation" above or pick a recipe!',
    );
  });

  it("opens on the cached lists, and a failed reload toasts and keeps every list as it was", async () => {
    writeViewCache("ruvellan_v1", {
      items: [rule({ name: "Cached rule" })],
      projects: [{ id: "p9", name: "Cached project" }],
      agents: [],
      connectChannels: [],
    });
    failList = "service down";
    projects = [];
    await mount();
    expect(toasts).toEqual(["Error: service down"]);
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Cached rule"]);
    // The cached project is still the default a recipe's task step takes.
    await click($("ru-recipes-toggle"));
    await click(dom.container.querySelector("[data-recipe=disk_low]"));
    await click(all("ru-node-step")[1]);
    expect($("ru-step-form")!.querySelector<HTMLSelectElement>("select:not([data-testid])")!.value).toBe("p9");
  });

  it("writes the last run time in the interface language", async () => {
    const when = Date.UTC(2026, 2, 4, 9, 30);
    rules = [rule({ last_run_ms: when })];
    await mount("hu");
    const shown = $("ru-last-run")!.textContent;
    expect(shown).toBe(formatDateTime(when, "hu-HU"));
    expect(shown).not.toBe(formatDateTime(when, "en-US"));
  });
});

describe("the studio", () => {
  it("Escape closes the open node first and the studio second, and does nothing while the picker is open", async () => {
    await openNewRule();
    await click($("ru-node-trigger"));
    await click($("ru-watch-pick"));
    expect($("picker")!.dataset.title).toBe("Select folder for Ruvellan watcher");
    pressKey("Escape");
    expect($("ru-popup")).not.toBeNull();
    await click($("picker-choose"));
    expect($<HTMLInputElement>("ru-watch-path")!.value).toBe("/srv/inbox");
    pressKey("Escape");
    expect($("ru-popup")).toBeNull();
    expect($("ru-studio")).not.toBeNull();
    pressKey("Escape");
    expect($("ru-studio")).toBeNull();
  });

  it("opens the studio again on a rule half built when the module was left, until it is closed", async () => {
    await openNewRule();
    typeInto($<HTMLInputElement>("ru-name")!, "Half built");
    // The module left (the view unmounted) and opened again.
    act(() => dom.root.render(<></>));
    await mount();
    expect($<HTMLInputElement>("ru-name")?.value).toBe("Half built");
    await click($("ru-cancel"));
    expect($("ru-studio")).toBeNull();
    act(() => dom.root.render(<></>));
    await mount();
    expect($("ru-studio")).toBeNull();
  });

  it("the close button and the backdrop drop the working copy at once, also with a node open", async () => {
    await openNewRule();
    await click($("ru-node-conditions"));
    await click($("ru-studio")!.querySelector("header button.icon-button"));
    expect($("ru-studio")).toBeNull();
    await click($("ru-new"));
    await click($("ru-node-trigger"));
    press($("ru-studio")!.parentElement);
    await settle();
    expect($("ru-studio")).toBeNull();
  });

  it("a click outside the node's settings closes them; a click inside keeps them", async () => {
    await openNewRule();
    await click($("ru-node-conditions"));
    await click($("ru-condition-value"));
    expect($("ru-popup")).not.toBeNull();
    await click($("ru-scenario"));
    expect($("ru-popup")).toBeNull();
  });

  it("a click on the add node while a node's settings are open adds the step", async () => {
    await openNewRule();
    await click($("ru-node-trigger"));
    const before = all("ru-node-step").length;
    await click($("ru-node-add"));
    expect(all("ru-node-step").length).toBe(before + 1);
  });

  it("offers the operators by their symbols and writes units in the interface language", async () => {
    await openNewRule("hu");
    await click($("ru-node-conditions"));
    const operator = $("ru-condition")!.querySelectorAll("select")[1];
    expect([...operator.options].map((option) => option.text)).toEqual([">", "<", "=", "tartalmazza"]);
    const kind = $("ru-condition")!.querySelector("select")!;
    await act(async () => {
      kind.value = "folder_file_count";
      kind.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect($("ru-scenario")!.textContent).toContain("Fájlok száma > 100 db");
  });

  it.each([
    ["the toolbar", "ru-tool-add"],
    ["the add node", "ru-node-add"],
    ["the settings' New Branch", "ru-popup-add"],
  ])("adds a connector alert branch from %s and selects it", async (_where, testId) => {
    await openNewRule();
    await click($("ru-node-trigger"));
    await click($(testId));
    const steps = all("ru-node-step");
    expect(steps.map((step) => step.dataset.kind)).toEqual(["notify_in_app", "draevolinth_alert"]);
    expect(steps[1].className).toContain("selected");
    expect(steps[1].textContent).toContain("Branch #2");
    expect($<HTMLTextAreaElement>("ru-step-text")!.value).toBe("Kelvastrope alert: {{automation_name}}");
  });
});

describe("the studio's branches", () => {
  const selected = () => dom.container.querySelector<HTMLElement>("[data-testid=ru-node-step].selected");
  it("the last branch cannot be removed; removing or moving another keeps the selected one selected", async () => {
    await openNewRule();
    expect($<HTMLButtonElement>("ru-node-remove")!.disabled).toBe(true);
    await click($("ru-node-add"));
    await click($("ru-node-add"));
    expect(selected()!.textContent).toContain("Branch #3");
    await click(all("ru-node-remove")[0]);
    expect(all("ru-node-step").map((step) => step.dataset.kind)).toEqual(["draevolinth_alert", "draevolinth_alert"]);
    expect(selected()!.dataset.index).toBe("1");
    expect(selected()!.textContent).toContain("Branch #3");
    expect($("ru-popup")).not.toBeNull();
    await click(all("ru-node-down")[0]);
    expect(selected()!.dataset.index).toBe("0");
    expect(selected()!.textContent).toContain("Branch #3");
    expect(all("ru-node-step")[1].textContent).toContain("Branch #2");
  });

  it("removing the selected branch selects the one before it", async () => {
    await openNewRule();
    await click($("ru-node-add"));
    await click(all("ru-node-remove")[1]);
    expect(all("ru-node-step")).toHaveLength(1);
    expect(selected()!.dataset.index).toBe("0");
  });
});

describe("saving a rule", () => {
  it("saves an edited paused rule switched on, and tells it was updated", async () => {
    await mount();
    await click($("ru-edit"));
    await click($("ru-save"));
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ route: "PUT", id: "auto_1", body: { id: "auto_1", enabled: true } });
    expect(toasts).toEqual(["Automation updated."]);
    expect($("ru-studio")).toBeNull();
    expect(all("ru-card")[0].className).not.toContain("paused");
  });

  it("a duplicate is a new rule: POST without an id, named as a copy", async () => {
    await mount();
    await click($("ru-duplicate"));
    await click($("ru-save"));
    expect(sent[0].route).toBe("POST");
    expect(sent[0].body).not.toHaveProperty("id");
    expect(sent[0].body!.name).toBe("Inbox guard (copy)");
    expect(toasts).toEqual(["New automation started!"]);
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Inbox guard (copy)", "Inbox guard"]);
  });

  it("saves once however often the button is pressed while the save runs", async () => {
    let finish = () => {};
    saving = new Promise((resolve) => (finish = resolve));
    await mount();
    await click($("ru-duplicate"));
    await click($("ru-save"));
    await click($("ru-save"));
    expect(sent.filter((request) => request.route === "POST")).toHaveLength(1);
    expect($<HTMLButtonElement>("ru-save")?.disabled).toBe(true);
    await act(async () => finish());
    await vi.waitFor(() => expect($("ru-studio")).toBeNull());
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Inbox guard (copy)", "Inbox guard"]);
  });

  // Above 2^53 minutes the body would carry another number, past 2^64 or from 10^21 (exponent
  // form) one the service refuses with its bare type error; the view says so and sends nothing.
  it.each(["1e30", "99999999999999999999"])(
    "refuses an interval of %s minutes, too large to send, and keeps the studio open",
    async (typed) => {
      rules = [rule({ trigger_kind: "schedule", event_type: "" })];
      await mount();
      await click($("ru-edit"));
      await click($("ru-node-trigger"));
      typeInto($("ru-popup")!.querySelector<HTMLInputElement>("input.ru-number")!, typed);
      await click($("ru-save"));
      expect(sent).toEqual([]);
      expect(toasts).toEqual(["Error: The interval and the cooldown can be at most 9007199254740991 minutes."]);
      expect($("ru-studio")).not.toBeNull();
    },
  );

  it("a failed save keeps the studio open with what was typed", async () => {
    failSave = "name taken";
    await openNewRule();
    typeInto($<HTMLInputElement>("ru-name")!, "Night watch");
    await click($("ru-save"));
    expect(toasts).toEqual(["Error: name taken"]);
    expect($<HTMLInputElement>("ru-name")!.value).toBe("Night watch");
  });

  it("cannot be closed while a save runs, so a save refused late keeps what was typed for a retry", async () => {
    let refuse = () => {};
    saving = new Promise((resolve) => (refuse = resolve));
    failSave = "disk is full";
    await openNewRule();
    typeInto($<HTMLInputElement>("ru-name")!, "Night watch");
    await click($("ru-save"));
    await click($("ru-studio")!.querySelector("header button.icon-button"));
    press($("ru-studio")!.parentElement);
    await settle();
    pressKey("Escape", $<HTMLInputElement>("ru-name")!);
    await settle();
    expect($<HTMLButtonElement>("ru-cancel")!.disabled).toBe(true);
    expect($("ru-studio")).not.toBeNull();
    await act(async () => refuse());
    await settle();
    expect(toasts).toEqual(["Error: disk is full"]);
    expect($<HTMLInputElement>("ru-name")!.value).toBe("Night watch");
    failSave = null;
    await click($("ru-save"));
    expect($("ru-studio")).toBeNull();
    expect(all("ru-card").map((card) => card.dataset.name)).toEqual(["Night watch", "Inbox guard"]);
  });

  it("a recipe's empty project takes the first project", async () => {
    await mount();
    await click($("ru-recipes-toggle"));
    await click(dom.container.querySelector("[data-recipe=disk_low]"));
    await click($("ru-save"));
    expect((sent[0].body!.actions as Array<{ config: object }>)[1].config).toMatchObject({ project_id: "p1" });
  });

  it("a step whose kind changed edits the new kind's text: what is typed shows and is saved under it", async () => {
    await openNewRule();
    typeInto($<HTMLInputElement>("ru-name")!, "Inbox task");
    await click(all("ru-node-step")[0]);
    await choose($<HTMLSelectElement>("ru-step-kind")!, "create_task");
    // The field starts from the old step's message, and what is typed replaces it on screen.
    expect($<HTMLTextAreaElement>("ru-step-text")!.value).toBe("Ruvellan alert: {{folder}} ({{size_mb}} MB)");
    await typeText($<HTMLTextAreaElement>("ru-step-text")!, "Clean the inbox");
    expect($<HTMLTextAreaElement>("ru-step-text")!.value).toBe("Clean the inbox");
    await click($("ru-save"));
    expect((sent[0].body!.actions as Array<{ kind: string; config: object }>)[0]).toMatchObject({
      kind: "create_task",
      config: { title: "Clean the inbox" },
    });
  });

  it("without projects the task step shows no project choice and is saved naming none", async () => {
    projects = [];
    await mount();
    await click($("ru-recipes-toggle"));
    await click(dom.container.querySelector("[data-recipe=disk_low]"));
    await click(all("ru-node-step")[1]);
    expect($("ru-step-form")!.querySelectorAll("select")).toHaveLength(1);
    await click($("ru-save"));
    expect((sent[0].body!.actions as Array<{ config: object }>)[1].config).not.toHaveProperty("project_id");
  });
});

describe("a step naming a record that is gone", () => {
  // The drop-down by its test id; the project's has none.
  const chosen = (testId: string) => {
    const select =
      testId === "ru-step-project"
        ? $("ru-step-form")!.querySelector<HTMLSelectElement>("select:not([data-testid])")!
        : $<HTMLSelectElement>(testId)!;
    return select.selectedIndex < 0 ? "" : select.options[select.selectedIndex].text;
  };
  const gone = "This record no longer exists: it was deleted in the meantime.";

  it("names a deleted project, agent or channel as gone until another is chosen, which is saved", async () => {
    agents = [{ id: "agt_1", name: "Auditor" }];
    channels = [{ id: "ch_1", name: "Ops mail", provider: "email" }];
    rules = [
      rule({
        trigger_kind: "manual",
        actions: [
          { kind: "agent_prompt", config: { agent_id: "agt_gone", project_id: "p_gone", prompt: "Sum up" } },
          { kind: "draevolinth_alert", config: { channel_id: "ch_gone", message: "Hi" } },
          { kind: "telegram_reply", config: { channel_id: "ch_1", message: "Hi" } },
        ],
      }),
    ];
    await mount();
    await click($("ru-edit"));
    await click(all("ru-node-step")[0]);
    expect([chosen("ru-step-agent"), chosen("ru-step-project")]).toEqual([gone, gone]);
    await choose($<HTMLSelectElement>("ru-step-agent")!, "agt_1");
    expect(chosen("ru-step-agent")).toBe("Auditor");
    await click(all("ru-node-step")[1]);
    expect(chosen("ru-step-channel")).toBe(gone);
    // A channel that is kept but is no Telegram channel keeps its name in a Telegram reply.
    await click(all("ru-node-step")[2]);
    expect(chosen("ru-step-channel")).toBe("Ops mail");
    await click($("ru-save"));
    expect((sent[0].body!.actions as Array<{ config: object }>)[0].config).toMatchObject({
      agent_id: "agt_1",
      project_id: "p_gone",
    });
  });
});

describe("the rule cards", () => {
  it("the switch sends the whole record with enabled turned over and names the rule in its notice", async () => {
    await mount();
    await click($("ru-toggle"));
    expect(sent[0]).toMatchObject({ route: "PUT", id: "auto_1", body: { ...rule({}), enabled: true } });
    expect(toasts).toEqual(["Inbox guard enabled."]);
    expect(all("ru-card")[0].className).not.toContain("paused");
  });

  it("a run log that cannot be read tells why and does not claim the rule never ran", async () => {
    failRuns = "service is gone";
    await mount();
    await click($("ru-logs"));
    expect(toasts).toEqual(["Error: service is gone"]);
    expect($("ru-log")).not.toBeNull();
    expect($("ru-log-empty")).toBeNull();
    failRuns = null;
    await click($("ru-logs"));
    await click($("ru-logs"));
    expect($("ru-log-empty")!.textContent).toBe("This automation has not run yet.");
  });

  it("a refused switch tells why and leaves the switch as the rule is stored", async () => {
    failSave = "disk is full";
    await mount();
    const box = $<HTMLInputElement>("ru-toggle")!;
    const before = box.checked;
    await click(box);
    expect(toasts).toEqual(["Error: disk is full"]);
    expect($<HTMLInputElement>("ru-toggle")!.checked).toBe(before);
    failSave = null;
    await click($("ru-toggle"));
    expect($<HTMLInputElement>("ru-toggle")!.checked).toBe(!before);
  });

  it("Run waits disabled for the run, tells its output, then reloads the runs and the list", async () => {
    await mount();
    await click($("ru-run"));
    expect($<HTMLButtonElement>("ru-run")!.disabled).toBe(true);
    runs = [
      { id: "r1", status: "ok", trigger_source: "manual", output: "3 files moved", duration_ms: 12, started_at_ms: 5 },
    ];
    await act(async () => finishRun());
    await settle();
    expect(toasts).toEqual(["Inbox guard: 3 files moved"]);
    expect(sent.map((request) => request.route)).toEqual(["RUN", "RUNS"]);
    expect($<HTMLButtonElement>("ru-run")!.disabled).toBe(false);
  });

  it("a rule's Run waits for its own run, also when another rule's run ends first", async () => {
    rules = [rule({}), rule({ id: "auto_2", name: "Second" })];
    await mount();
    const runButtons = () => all("ru-run") as HTMLButtonElement[];
    await click(runButtons()[0]);
    await click(runButtons()[1]);
    expect(runButtons().map((button) => button.disabled)).toEqual([true, true]);
    await act(async () => finishRuns.auto_1());
    await settle();
    expect(runButtons().map((button) => button.disabled)).toEqual([false, true]);
    await act(async () => finishRuns.auto_2());
    await settle();
    expect(runButtons().map((button) => button.disabled)).toEqual([false, false]);
    expect(sent.filter((request) => request.route === "RUN").map((request) => request.id)).toEqual([
      "auto_1",
      "auto_2",
    ]);
  });

  it("the switch waits while its change is saved, so a second press does not send the same change again", async () => {
    let finish = () => {};
    switching = new Promise((resolve) => (finish = resolve));
    await mount();
    await click($("ru-toggle"));
    expect($<HTMLInputElement>("ru-toggle")!.disabled).toBe(true);
    await click($("ru-toggle"));
    expect(sent.filter((request) => request.route === "PUT")).toHaveLength(1);
    // Nor is the rule deleted while the switch's save runs, which could store it again after.
    expect($<HTMLButtonElement>("ru-delete")!.disabled).toBe(true);
    await click($("ru-delete"));
    expect(sent.filter((request) => request.route === "DELETE")).toHaveLength(0);
    await act(async () => finish());
    await settle();
    expect(toasts).toEqual(["Inbox guard enabled."]);
    expect($<HTMLInputElement>("ru-toggle")!.disabled).toBe(false);
    expect($<HTMLButtonElement>("ru-delete")!.disabled).toBe(false);
    await click($("ru-toggle"));
    expect(sent.filter((request) => request.route === "PUT")).toHaveLength(2);
    expect(toasts).toEqual(["Inbox guard enabled.", "Inbox guard paused."]);
  });

  it("one log is open at a time: Logs of the open card closes it, of another opens that one", async () => {
    rules = [rule({}), rule({ id: "auto_2", name: "Second" })];
    await mount();
    const logs = () => all("ru-logs");
    await click(logs()[0]);
    expect($("ru-log")!.textContent).toBe("This automation has not run yet.");
    await click(logs()[1]);
    expect(all("ru-log")).toHaveLength(1);
    expect(all("ru-card")[1].querySelector("[data-testid=ru-log]")).not.toBeNull();
    await click(logs()[1]);
    expect($("ru-log")).toBeNull();
    expect(sent.map((request) => [request.route, request.id])).toEqual([
      ["RUNS", "auto_1"],
      ["RUNS", "auto_2"],
    ]);
  });

  it("a deletion is sent once however often Delete is pressed, and a refused one keeps the rule", async () => {
    let finish = () => {};
    deleting = new Promise((resolve) => (finish = resolve));
    failDelete = "rule is running";
    await mount();
    await click($("ru-delete"));
    await click($("ru-delete"));
    expect(sent.filter((request) => request.route === "DELETE")).toHaveLength(1);
    expect($<HTMLButtonElement>("ru-delete")!.disabled).toBe(true);
    await act(async () => finish());
    await settle();
    expect(toasts).toEqual(["Error: rule is running"]);
    expect(all("ru-card")).toHaveLength(1);
    expect($<HTMLButtonElement>("ru-delete")!.disabled).toBe(false);
  });

  it("while a rule's deletion runs its switch, Run and Edit wait, so no save or run brings the rule back", async () => {
    let finish = () => {};
    deleting = new Promise((resolve) => (finish = resolve));
    failDelete = "rule is running";
    await mount();
    await click($("ru-delete"));
    const waiting = () => [
      $<HTMLInputElement>("ru-toggle")!.disabled,
      $<HTMLButtonElement>("ru-run")!.disabled,
      $<HTMLButtonElement>("ru-edit")!.disabled,
    ];
    expect(waiting()).toEqual([true, true, true]);
    await click($("ru-toggle"));
    await click($("ru-run"));
    expect(sent.map((request) => request.route)).toEqual(["DELETE"]);
    await act(async () => finish());
    await settle();
    expect(waiting()).toEqual([false, false, false]);
  });

  it("a deleted rule leaves the list without asking", async () => {
    await mount();
    await click($("ru-delete"));
    expect(sent).toEqual([{ route: "DELETE", id: "auto_1" }]);
    expect(all("ru-card")).toHaveLength(0);
    expect(toasts).toEqual(["Automation deleted."]);
  });

  it("a list asked before a deletion and answered after it does not bring the deleted rule back", async () => {
    await mount();
    let answerList = () => {};
    listing = new Promise<void>((resolve) => (answerList = resolve));
    await click(dom.container.querySelector('button[title="Refresh"]'));
    await click($("ru-delete"));
    expect(all("ru-card")).toHaveLength(0);
    await act(async () => answerList());
    await settle();
    expect(all("ru-card")).toHaveLength(0);
  });
});
