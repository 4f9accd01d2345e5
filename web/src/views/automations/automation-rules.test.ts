import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  conditionText,
  draftFromRecipe,
  draftFromRecord,
  intervalText,
  minutesTooLarge,
  newDraft,
  passesFilter,
  RECIPES,
  runSourceText,
  saveBody,
  scenarioSentence,
  withCondition,
  withToken,
  withWatchPath,
} from "./automation-rules";
import { automationRecord } from "./automation-record.test-support";

const record = automationRecord;

describe("automation rules", () => {
  it("writes interval texts", () => {
    const cases: Array<[number, string]> = [
      [5, "Every 5 min"],
      [60, "Hourly"],
      [120, "Every 2 hours"],
      [1440, "Daily"],
      [10080, "Weekly"],
      [20160, "Every 2 weeks"],
      [90, "Every 90 min"],
    ];
    for (const [minutes, text] of cases) expect(intervalText(minutes, en)).toBe(text);
  });

  it.each([
    ["0", 1, "Every 1 min"],
    ["", 60, "Hourly"],
    ["abc", 60, "Hourly"],
    ["1440", 1440, "Daily"],
  ])("an interval field of %j is saved and described as %i minutes", (field, minutes, text) => {
    const draft = { ...newDraft(en), trigger_kind: "schedule", interval: field, conditions: [], steps: [] };
    expect(saveBody(draft).interval_minutes).toBe(minutes);
    expect(scenarioSentence(draft, en)).toBe(`Scheduled: ${text}.`);
  });

  it("offers the twelve recipes and fills defaults", () => {
    expect(RECIPES.map((r) => r.id)).toHaveLength(12);
    const disk = draftFromRecipe(
      RECIPES.find((r) => r.id === "disk_low")!,
      en,
      { projectId: "p1", agentId: "a1" },
    );
    expect(disk.steps[1].config.project_id).toBe("p1");
    expect(disk.conditions[0].path).toBe("/");
  });

  // A run fills "{{folder}}" with the watched folder: a recipe that watches none would leave the
  // user empty brackets ("Today's focus ()") in the note or message it makes.
  it.each(RECIPES.filter((recipe) => recipe.trigger_kind !== "watch").map((recipe) => [recipe.id, recipe]))(
    "names no folder in a recipe that watches none: %s",
    (_id, recipe) => {
      for (const language of [en, hu]) {
        const draft = draftFromRecipe(recipe, language, { projectId: "", agentId: "" });
        const texts = draft.steps.flatMap((step) => Object.values(step.config).filter((v) => typeof v === "string"));
        expect(texts.filter((text) => (text as string).includes("{{folder}}"))).toEqual([]);
      }
    },
  );

  it("titles the daily note without anything to fill in", () => {
    const daily = RECIPES.find((r) => r.id === "daily_note")!;
    const title = (language: typeof en) =>
      draftFromRecipe(daily, language, { projectId: "", agentId: "" }).steps[0].config.title;
    expect(title(en)).toBe("Today's focus");
    expect(title(hu)).toBe("Mai fókusz");
  });

  it("edits an old record as one step and one watch condition, and saves it enabled", () => {
    const draft = draftFromRecord(record({}), false, en);
    expect(draft.steps).toEqual([{ kind: "create_note", config: { title: "T" } }]);
    expect(draft.conditions).toEqual([{ kind: "folder_size_exceeds", path: "/data", operator: "gt", value: "500" }]);
    draft.conditions[0].path = "";
    draft.cooldown = "0";
    const body = saveBody(draft);
    expect(body.enabled).toBe(true);
    expect(body.id).toBe("auto_1");
    expect((body.conditions as Array<{ path: string }>)[0].path).toBe("/data");
    expect(body.cooldown_minutes).toBe(1);
    expect(saveBody({ ...draft, event_type: "telegram_message", cooldown: "0" }).cooldown_minutes).toBe(0);
    expect(saveBody({ ...draft, cooldown: "" }).cooldown_minutes).toBe(15);
    const copy = draftFromRecord(record({}), true, en);
    expect(copy.id).toBeNull();
    expect(copy.name).toBe("Old (copy)");
  });

  // The number fields hold what the browser's number field takes: an exponent is a number too.
  it.each([
    ["1e3", "", 1000, 15],
    ["2.5", "7.9", 2, 7],
    [" 90 ", "1e1", 90, 10],
    ["", "-4", 60, 1],
    ["-5", "x", 1, 15],
  ])("saves the interval %j and cooldown %j as %i and %i minutes", (interval, cooldown, minutes, pause) => {
    const draft = draftFromRecord(record({}), false, en);
    const body = saveBody({ ...draft, interval, cooldown });
    expect([body.interval_minutes, body.cooldown_minutes]).toEqual([minutes, pause]);
  });

  it.each([
    ["9007199254740991", "15", false],
    ["9007199254740992", "15", true],
    ["60", "1e30", true],
    ["99999999999999999999", "", true],
    ["1e999", "-1e30", false],
  ])("interval %j and cooldown %j too large to send: %s", (interval, cooldown, tooLarge) => {
    expect(minutesTooLarge({ interval, cooldown })).toBe(tooLarge);
  });

  it("describes conditions and the scenario", () => {
    expect(conditionText({ kind: "transfer_completed", path: "", operator: "contains", value: "" }, en)).toBe(
      "Any completed transfer",
    );
    expect(conditionText({ kind: "monitor_cpu_pct", path: "", operator: "gt", value: "88" }, en)).toBe(
      "CPU load > 88 %",
    );
    expect(conditionText({ kind: "folder_file_count", path: "", operator: "gt", value: "100" }, en)).toBe(
      "File count > 100 files",
    );
    const sentence = scenarioSentence(newDraft(en), en);
    expect(sentence).toBe(
      'Monitors "selected" every 30s (15m cooldown) — IF Folder size > 500 MB ➔ THEN: In-app notice.',
    );
  });

  it("filters and searches, and inserts tokens with one space", () => {
    const item = record({ enabled: true, action_kind: "telegram_reply" });
    expect(passesFilter(item, "active", "")).toBe(true);
    expect(passesFilter(item, "paused", "")).toBe(false);
    expect(passesFilter(item, "watch", "TELEGRAM_reply")).toBe(true);
    expect(withToken("", "{{a}}")).toBe("{{a}}");
    expect(withToken("x", "{{a}}")).toBe("x {{a}}");
    expect(withToken("x ", "{{a}}")).toBe("x {{a}}");
  });
});

describe("editing a draft's folder and conditions", () => {
  const draftWithFolders = (...paths: string[]) => ({
    ...newDraft(en),
    conditions: paths.map((path) => ({ kind: "folder_size_exceeds", path, operator: "gt", value: "500" })),
  });
  it.each([
    ["the first condition without a folder takes the watched one", ["", ""], ["/new", ""]],
    ["a blank folder counts as none", ["  ", "/b"], ["/new", "/b"]],
    ["a condition with a folder of its own keeps it", ["/a", ""], ["/a", ""]],
    ["no conditions stay none", [], []],
  ])("%s", (_name, before, after) => {
    const change = withWatchPath(draftWithFolders(...before), "/new");
    expect(change.watch_path).toBe("/new");
    expect(change.conditions.map((c) => c.path)).toEqual(after);
  });
  it("changes only the condition it names, and leaves the draft itself as it was", () => {
    const draft = draftWithFolders("/a", "/b");
    const change = withCondition(draft, 1, { path: "/c", value: "9" });
    expect(change.conditions.map((c) => [c.path, c.value])).toEqual([
      ["/a", "500"],
      ["/c", "9"],
    ]);
    expect(draft.conditions[1].path).toBe("/b");
  });
});

describe("what started a run", () => {
  it.each([
    ["manual", "Manual"],
    ["schedule", "Schedule"],
    ["watch", "Folder / disk watcher"],
    ["event:telegram_message", "Event · Telegram / bot message"],
    ["event:contact", "Event · contact"],
    ["api", "api"],
  ])("names the source %s as %s", (source, text) => {
    expect(runSourceText(source, en)).toBe(text);
  });
});
