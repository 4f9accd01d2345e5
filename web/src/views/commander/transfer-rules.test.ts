import { describe, expect, it } from "vitest";
import {
  displayPath,
  errorPercent,
  etaSeconds,
  etaText,
  jobPercent,
  pendingCount,
  putJobFirst,
  replaceJob,
} from "./transfer-rules";
import { contentFor, invalidName, withExtension } from "./new-file-rules";

const hu = (h: string) => h;
const en = (_h: string, e: string) => e;
const MB = 1_000_000;

describe("progress", () => {
  it("counts files when no bytes are known", () => {
    const job = { id: "j", total_files: 10, completed_files: 3, skipped_files: 1, failed_files: 2 };
    expect(jobPercent(job)).toBe(40);
    expect(errorPercent(job)).toBe(20);
    expect(pendingCount(job)).toBe(4);
    expect(pendingCount({ ...job, pending_files: 9 })).toBe(9);
    expect(jobPercent({ id: "j", total_bytes: 200, bytes_done: 500 })).toBe(100);
    expect(errorPercent({ id: "j", total_bytes: 100, bytes_done: 95, total_files: 10, failed_files: 5 })).toBe(5);
  });
});

describe("estimated time", () => {
  it("blends the measured speed with the average", () => {
    const now = 1_000_000_000;
    const job = {
      id: "j",
      status: "running",
      total_bytes: 1000 * MB,
      bytes_done: 500 * MB,
      speed_bps: 10 * MB,
      created_at_ms: now - 100_000,
    };
    const seconds = etaSeconds(job, now);
    expect(seconds).toBe(61);
    expect(etaText(seconds, hu)).toBe("~1 p 1 mp");
    expect(etaText(seconds, en)).toBe("~1m 1s");
  });
  it("has no estimate for finished, unknown or stalled jobs", () => {
    expect(etaSeconds({ id: "j", status: "completed", total_bytes: 10, bytes_done: 5, speed_bps: 1 })).toBeNull();
    expect(etaSeconds({ id: "j", status: "running", total_bytes: 0, bytes_done: 0, speed_bps: 1 })).toBeNull();
    expect(etaSeconds({ id: "j", status: "queued", total_bytes: 10, bytes_done: 0 })).toBeNull();
    expect(etaSeconds({ id: "j", status: "running", total_bytes: 10, bytes_done: 9, speed_bps: 1000 })).toBe(1);
  });
  it.each([
    [3720, "~1 ó 2 p", "~1h 2m"],
    [600, "~10 perc", "~10 min"],
    [4, "< 5 mp", "< 5s"],
    [59, "~59 mp", "~59s"],
    [120, "~2 perc", "~2 min"],
    [7200, "~2 óra", "~2h"],
  ])("%d s reads %s / %s", (seconds, h, e) => {
    expect(etaText(seconds, hu)).toBe(h);
    expect(etaText(seconds, en)).toBe(e);
  });
  it("shows Windows paths with backslashes", () => {
    expect(displayPath("C:/Users//a")).toBe("C:\\Users\\a");
    expect(displayPath("\\\\srv\\\\share/x")).toBe("\\\\srv\\share\\x");
    expect(displayPath("/home/a")).toBe("/home/a");
  });
});

describe("new files", () => {
  it.each([
    ["notes.md", "json", "notes.json"],
    [".env", "json", ".env.json"],
    ["", "txt", "fajl.txt"],
    ["a.b.c", ".py", "a.b.py"],
  ])("%s with %s is %s", (name, ext, expected) => {
    expect(withExtension(name, ext)).toBe(expected);
  });
  it("writes the chosen type's template when the name has no extension", () => {
    expect(contentFor("data", "csv", true)).toBe("id,name,value\n");
    expect(contentFor("page.html", "txt", true)).toContain("<title>page</title>\n");
    expect(contentFor("x.json", "md", true)).toBe("{\n  \n}\n");
    expect(contentFor("x.unknown", "md", true)).toBe("");
    expect(contentFor("x.md", "md", false)).toBe("");
  });
  it.each([
    ["", "empty"],
    [" . ", "empty"],
    ["..", "empty"],
    ["a/b", "slash"],
    ["a\\b", "slash"],
    ["ok.txt", null],
  ])("%j is %s", (name, problem) => {
    expect(invalidName(name)).toBe(problem);
  });
});

describe("the job list", () => {
  it("keeps a job its events already brought when the creation answer comes late", () => {
    const done = { id: "a", status: "completed" };
    expect(putJobFirst([done], { id: "a", status: "queued" })).toEqual([done]);
    expect(putJobFirst([done], { id: "b", status: "queued" }).map((j) => j.id)).toEqual(["b", "a"]);
    expect(replaceJob([done, { id: "c" }], { id: "a", status: "queued" })[0].status).toBe("queued");
  });
});
