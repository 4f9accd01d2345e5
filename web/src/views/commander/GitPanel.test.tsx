import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const git = vi.hoisted(() => ({
  gitStatus: vi.fn(),
  gitDiff: vi.fn(),
  gitInit: vi.fn(),
  gitCommit: vi.fn(),
}));
vi.mock("../../shell/api", () => ({ api: git, hasRoute: () => true }));

const { GitPanel } = await import("./GitPanel");

const dom = mountedRoot({ language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const settled = (check: () => void) => vi.waitFor(check);
const repo = {
  is_repo: true,
  branch: "main",
  file_status: "modified",
  recent_commits: Array.from({ length: 10 }, (_, i) => ({
    hash: `h${i}`,
    short_hash: `s${i}`,
    message: `m${i}`,
    author: "ann",
    date: "2024",
  })),
};

async function open() {
  await renderInLanguage(dom, "en", <GitPanel uri="local:///r/a.txt" />);
}

beforeEach(() => {
  for (const method of Object.values(git)) method.mockReset();
  git.gitDiff.mockResolvedValue({ diff: "+added" });
});

describe("the viewer's Git panel", () => {
  it("shows the branch, the diff and the first 8 commits; a failed diff counts as none", async () => {
    git.gitStatus.mockResolvedValue(repo);
    git.gitDiff.mockRejectedValue(new Error("no diff"));
    await open();
    await settled(() => expect(byTest("git-panel")).not.toBeNull());
    expect(byTest("git-panel")!.querySelector("p")!.textContent).toBe("main · modified");
    expect(byTest("git-diff")!.textContent).toBe("");
    expect(byTest("git-panel")!.querySelectorAll("li")).toHaveLength(8);
    expect(byTest("git-error")).toBeNull();
  });

  it("commits the trimmed message, then clears it and reads status and diff again", async () => {
    git.gitStatus.mockResolvedValue(repo);
    git.gitCommit.mockResolvedValue({});
    await open();
    await settled(() => expect(byTest("git-commit")).not.toBeNull());
    expect(byTest<HTMLButtonElement>("git-commit")!.disabled).toBe(true);
    typeInto(byTest<HTMLInputElement>("git-message")!, "  fix typo ");
    git.gitDiff.mockResolvedValue({ diff: "" });
    await act(async () => byTest("git-commit")!.click());
    expect(git.gitCommit).toHaveBeenCalledWith({
      body: { uri: "local:///r/a.txt", message: "fix typo", stage_all: false },
    });
    await settled(() => expect(byTest("git-diff")!.textContent).toBe(""));
    expect(byTest<HTMLInputElement>("git-message")!.value).toBe("");
    expect(git.gitStatus).toHaveBeenCalledTimes(2);
  });

  it("Enter in the message commits it once; with a blank message it sends nothing", async () => {
    git.gitStatus.mockResolvedValue(repo);
    git.gitCommit.mockResolvedValue({});
    await open();
    await settled(() => expect(byTest("git-message")).not.toBeNull());
    const enter = () => pressKey("Enter", byTest("git-message")!);
    typeInto(byTest<HTMLInputElement>("git-message")!, "   ");
    enter();
    expect(git.gitCommit).not.toHaveBeenCalled();
    typeInto(byTest<HTMLInputElement>("git-message")!, "fix typo");
    enter();
    enter();
    await settled(() => expect(byTest<HTMLInputElement>("git-message")!.value).toBe(""));
    expect(git.gitCommit).toHaveBeenCalledTimes(1);
    expect(git.gitCommit).toHaveBeenCalledWith({
      body: { uri: "local:///r/a.txt", message: "fix typo", stage_all: false },
    });
  });

  it("offers git init outside a repository and reads the status again after it", async () => {
    git.gitStatus.mockResolvedValueOnce({ is_repo: false }).mockResolvedValue(repo);
    git.gitInit.mockResolvedValue({ ok: true });
    await open();
    const init = () => [...document.querySelectorAll("button")].find((b) => b.textContent === "git init");
    await settled(() => expect(init()).toBeTruthy());
    expect(byTest("git-panel")!.textContent).toContain("This folder is not a Git repository yet.");
    await act(async () => init()!.click());
    expect(git.gitInit).toHaveBeenCalledWith({ body: { uri: "local:///r/a.txt" } });
    await settled(() => expect(byTest("git-commit")).not.toBeNull());
  });

  it("shows a failure in the panel", async () => {
    git.gitStatus.mockRejectedValue(new Error("git is not installed"));
    await open();
    await settled(() => expect(byTest("git-error")!.textContent).toBe("git is not installed"));
  });
});
