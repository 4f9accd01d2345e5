import * as tf from "@tensorflow/tfjs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { english as tr } from "../../i18n/fixed-language.test-support";
import { inTimeZone } from "../../helpers/clocks.test-support";
import { ensureIntentNetwork, intentNetworkReady, predictIntent, resetIntentNetworkForTests } from "./intent-network";
import {
  cleanedTitle,
  dueDateOf,
  featureVector,
  kKeywords,
  kTrainingSamples,
  pickIntent,
  suggestIntent,
  type Intent,
} from "./intent-rules";

const kNow = Date.UTC(2026, 4, 14, 10, 0, 0);

describe("intent rules without the network", () => {
  it.each<[string, Intent | null, number]>([
    ["csinalj egy uj projektet es abba legyen ez a feladat", "create_project_and_task", 0.88],
    ["+Alfa #Kickoff", "create_project_and_task", 0.88],
    ["hozz létre egy feladatot holnapra", "create_task", 0.82],
    ["#Deploy kész?", "create_task", 0.82],
    ["csinalj egy projektet", "create_project", 0.8],
    ["invite @anna please", "invite_person", 0.78],
    ["@anna vedd be", "invite_person", 0.78],
    ["szia mindenki", null, 0],
    ["hi", null, 0],
    ["projekt megbeszélés", null, 0],
  ])("%s", (text, intent, confidence) => {
    const suggestion = suggestIntent(text, "", null, tr, kNow);
    expect(suggestion?.intent ?? null).toBe(intent);
    if (suggestion) {
      expect(suggestion.confidence).toBe(confidence);
      expect(suggestion.usedNetwork).toBe(false);
    }
  });

  it("the network's pick keeps general chat unless another output is strictly higher", () => {
    expect(pickIntent([0.2, 0.2, 0.2, 0.2, 0.2])).toEqual({ intent: "general_chat", confidence: 0.2 });
    expect(pickIntent([0.1, 0.6, 0.1, 0.1, 0.1])).toEqual({ intent: "create_project", confidence: 0.6 });
    expect(pickIntent([0.3, 0.3, 0.1, 0.0, 0.3])).toEqual({ intent: "general_chat", confidence: 0.3 });
  });

  it("the rules raise the network's own pick to their floor and keep a higher value", () => {
    const high = suggestIntent("create a project and a task", "", [0.95, 0.01, 0.02, 0.01, 0.01], tr, kNow);
    expect(high).toMatchObject({ intent: "create_project_and_task", confidence: 0.95, usedNetwork: true });
    const low = suggestIntent("+Alfa #Kickoff", "", [0.1, 0.1, 0.1, 0.1, 0.6], tr, kNow);
    expect(low).toMatchObject({ intent: "create_project_and_task", confidence: 0.88 });
    const netOnly = suggestIntent("bring the marketing folder", "", [0.05, 0.7, 0.1, 0.05, 0.1], tr, kNow);
    expect(netOnly).toMatchObject({ intent: "create_project", confidence: 0.7 });
    expect(suggestIntent("bring the marketing folder", "", [0.2, 0.5, 0.1, 0.1, 0.1], tr, kNow)).toBeNull();
    // An invitation naming nobody is no suggestion, whatever the network says.
    expect(suggestIntent("note: quarterly report", "", [0.05, 0.05, 0.05, 0.6, 0.25], tr, kNow)).toBeNull();
    expect(suggestIntent("bring @dora along", "", [0.05, 0.05, 0.05, 0.6, 0.25], tr, kNow)).toMatchObject({
      intent: "invite_person",
      confidence: 0.6,
      people: ["dora"],
    });
  });

  it("takes names, people and dates from the text", () => {
    const suggestion = suggestIntent(
      'Legyen Projekt Alfa Béta, feladat: "Kickoff meeting" holnap @anna',
      "",
      null,
      tr,
      kNow,
    );
    expect(suggestion).toMatchObject({
      intent: "create_project_and_task",
      projectName: "Alfa Béta",
      taskTitle: "Kickoff meeting",
      people: ["anna"],
      dueDate: "2026-05-15",
    });
    const linked = suggestIntent("+Web #Copy by 2026-06-01", "Current", null, tr, kNow);
    expect(linked).toMatchObject({ projectName: "Web", taskTitle: "Copy", dueDate: "2026-06-01" });
    expect(suggestIntent("create a task", "Current", null, tr, kNow)?.projectName).toBe("Current");
    expect(suggestIntent("create a task", "", null, tr, kNow)?.projectName).toBe("New Murrowen Project");
  });

  it.each([
    ["ma", "2026-05-14"],
    ["today", "2026-05-14"],
    ["holnap", "2026-05-15"],
    ["holnapután", "2026-05-16"],
    ["jövő héten nem, jovo het", "2026-05-21"],
    ["next week", "2026-05-21"],
    ["mama", ""],
    ["2027-01-02 vagy holnap", "2027-01-02"],
  ])("due date of %s", (text, expected) => {
    expect(dueDateOf(text, kNow)).toBe(expected);
  });

  describe("due dates in the user's own time zone", () => {
    // The page runs in the user's zone: a "today" said just after midnight in Budapest is that
    // day, though in UTC it is still the day before; a week ahead across the spring-forward
    // night is seven calendar days, not 168 hours.
    inTimeZone("Europe/Budapest");

    it.each([
      // 00:30 on 1 January in Budapest is 23:30 on 31 December in UTC.
      ["ma", Date.UTC(2026, 11, 31, 23, 30), "2027-01-01"],
      ["holnap", Date.UTC(2026, 11, 31, 23, 30), "2027-01-02"],
      // 01:15 on 29 March 2026 (summer time starts at 02:00) is 00:15 UTC.
      ["today", Date.UTC(2026, 2, 29, 0, 15), "2026-03-29"],
      ["next week", Date.UTC(2026, 2, 28, 23, 15), "2026-04-05"],
      // 23:30 on 24 October 2026 summer time: the next day is 25 hours long.
      ["holnap", Date.UTC(2026, 9, 24, 21, 30), "2026-10-25"],
      ["holnaputan", Date.UTC(2026, 9, 24, 21, 30), "2026-10-26"],
      // 29 February 2028 at 00:10 in Budapest.
      ["tomorrow", Date.UTC(2028, 1, 28, 23, 10), "2028-03-01"],
    ])("%s at %d is %s", (text, now, expected) => {
      expect(new Date(now).getTimezoneOffset()).toBeLessThan(0);
      expect(dueDateOf(text, now)).toBe(expected);
    });
  });

  it("cleans a title of sigils and filler words", () => {
    expect(cleanedTitle("Csinálj egy új projektet és abba legyen ez a feladat: tesztelés @anna +Xy")).toBe(
      ": tesztelés",
    );
    expect(cleanedTitle("write the release notes #xy")).toBe("write the release notes");
  });

  it("features are the 28 keywords found anywhere", () => {
    expect(kKeywords).toHaveLength(28);
    const vector = featureVector("Hozz létre PROJEKTET holnapra");
    expect(vector.filter(Boolean)).toHaveLength(4);
    expect(vector[kKeywords.indexOf("holnap")]).toBe(1);
    expect(kTrainingSamples).toHaveLength(25);
  });
});

describe("the intent network", () => {
  // Training the network takes a few seconds of processor time alone, and many more on a machine
  // busy with the whole suite: the hook's bound is generous.
  beforeAll(async () => {
    resetIntentNetworkForTests();
    expect(await ensureIntentNetwork(async () => tf)).toBe(true);
  }, 120_000);
  afterAll(() => resetIntentNetworkForTests());

  it("is shared and answers five probabilities", async () => {
    expect(intentNetworkReady()).toBe(true);
    expect(await ensureIntentNetwork(async () => tf)).toBe(true);
    const probabilities = predictIntent("hello")!;
    expect(probabilities).toHaveLength(5);
    expect(probabilities.reduce((sum, value) => sum + value, 0)).toBeCloseTo(1, 4);
  });

  it.each<[string, Intent | null]>([
    ["csinalj egy uj projektet es abba legyen ez a feladat", "create_project_and_task"],
    ["create a project and add this task to it", "create_project_and_task"],
    ["keszits uj feladatot felelossel es hataridovel", "create_task"],
    ["csinalj egy uj projektet marketing neven", "create_project"],
    ["szia mindenki koszi szepen a segitseget", null],
    ["hello team sounds good see you soon", null],
  ])("decides %s", (text, intent) => {
    const suggestion = suggestIntent(text, "", predictIntent(text), tr, kNow);
    expect(suggestion?.intent ?? null).toBe(intent);
    if (suggestion) expect(suggestion.usedNetwork).toBe(true);
  });

  it("learned the samples it was trained on (most of them, whatever the start weights)", () => {
    const right = kTrainingSamples.filter(([text, intent]) => pickIntent(predictIntent(text)!).intent === intent);
    expect(right.length).toBeGreaterThanOrEqual(20);
  });

  it("a failed load leaves the rules alone", async () => {
    resetIntentNetworkForTests();
    expect(await ensureIntentNetwork(async () => Promise.reject(new Error("no library")))).toBe(false);
    expect(predictIntent("anything")).toBeNull();
    expect(suggestIntent("csinalj egy uj projektet es abba legyen ez a feladat", "", null, tr, kNow)).toMatchObject({
      intent: "create_project_and_task",
      confidence: 0.88,
    });
    resetIntentNetworkForTests();
    expect(await ensureIntentNetwork(async () => tf)).toBe(true);
  });
});
