import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import {
  descriptionWithItem,
  envelopeIdOf,
  envelopePill,
  noteExcerpt,
  pendingApprovals,
  pendingTaskBody,
  subNoteTitle,
  taskPrompt,
} from "./handover-rules";

const enFill = (_hu: string, english: string, values: Array<string | number>) =>
  english.replace(/\{(\d+)\}/g, (_m, i) => String(values[Number(i)]));

describe("a handed-over item", () => {
  it.each([
    [
      "a folder becomes the task's linked folder and its attachment",
      { name: "site", uri: "local:///home/u/site", contentPreview: "", isDir: true },
      { folder_uri: "local:///home/u/site", description: "Source: local:///home/u/site", attachments: 1 },
    ],
    [
      "a file becomes only the attachment",
      { name: "plan.md", uri: "local:///home/u/plan.md", contentPreview: "# Plan" },
      { folder_uri: "", description: "# Plan", attachments: 1 },
    ],
    [
      "a clip without a location has no attachment",
      { name: "Clip", uri: "", contentPreview: "x".repeat(1500), source: "pellinor" },
      { folder_uri: "", description: "x".repeat(1000), attachments: 0 },
    ],
  ])("%s", (_name, item, expected) => {
    const body = pendingTaskBody(item, "brd_a", "col_a", en);
    expect(body.folder_uri).toBe(expected.folder_uri);
    expect(body.description).toBe(expected.description);
    expect((body.attachments as unknown[]).length).toBe(expected.attachments);
    expect(body.board_id).toBe("brd_a");
    expect(body.status).toBe("col_a");
    expect(body.source_ref).toBe("source" in item ? item.source : "varmello");
  });

  it("falls back to the default board and column", () => {
    const body = pendingTaskBody({ name: "a", uri: "local:///a", contentPreview: "" }, "", "", en);
    expect([body.board_id, body.status]).toEqual(["default", "todo"]);
  });

  it("is appended to the description after an empty line, its preview fenced and cut", () => {
    const item = { name: "notes.txt", uri: "local:///n.txt", contentPreview: "y".repeat(2000) };
    const text = descriptionWithItem("Old", item, en);
    expect(text.startsWith("Old\n\n### Attached content: notes.txt\nPath: `local:///n.txt`\n```\n")).toBe(true);
    expect(text.endsWith(`${"y".repeat(1500)}\n\`\`\``)).toBe(true);
    expect(descriptionWithItem("", { ...item, contentPreview: "" }, en)).toBe(
      "### Attached content: notes.txt\nPath: `local:///n.txt`",
    );
  });
});

describe("the task hand-over to an agent", () => {
  it.each([
    [{ title: "Ship", description: "Do it", folder_uri: "local:///w" }, "Ship\n\nDo it\n\nFolder: local:///w"],
    [{ title: "Ship", description: "", folder_uri: "  " }, "Ship\n\n\n\nFolder: none"],
  ])("prompt of %o", (task, prompt) => {
    expect(taskPrompt(task, en)).toBe(prompt);
  });
});

describe("sub-notes of a task", () => {
  it.each([
    ["", "Write", "Write — sub-note"],
    ["  Mine ", "Write", "Mine"],
  ])("title %j of task %j is %j", (typed, task, title) => {
    expect(subNoteTitle(typed, task, enFill)).toBe(title);
  });
  it.each([
    ["short", "short"],
    ["z".repeat(180), "z".repeat(180)],
    ["z".repeat(181), `${"z".repeat(180)}…`],
  ])("excerpt of %j", (body, excerpt) => {
    expect(noteExcerpt(body)).toBe(excerpt);
  });
});

describe("approvals and envelopes", () => {
  it("keeps only the pending approvals; no governance gives none", () => {
    const approvals = [
      { id: "a", status: "pending" },
      { id: "b", status: "approved" },
    ];
    expect(pendingApprovals({ approvals }).map((a) => a.id)).toEqual(["a"]);
    expect(pendingApprovals(null)).toEqual([]);
    expect(pendingApprovals({ approvals: "x" })).toEqual([]);
  });
  it.each([
    ["tessorin: env_1 ", "env_1"],
    ["varmello", ""],
    ["subtask:tsk", ""],
  ])("envelope of %j is %j", (ref, id) => {
    expect(envelopeIdOf(ref)).toBe(id);
  });
  it("shows the envelope's status and signatures, or the plain label", () => {
    expect(envelopePill({ id: "e", status: "sent", signed_count: 1, total_signers: 3 }, en)).toBe("sent (1/3)");
    expect(envelopePill(undefined, en)).toBe("Tessorin");
  });
});
