import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { EditorTab } from "./editor-tabs";

// A repository whose commit a test keeps waiting.
const commits: string[] = [];
let answerCommit: () => void = () => {};
vi.mock("../../shell/api", () => ({
  api: {
    gitStatus: async () => ({ is_repo: true, branch: "main" }),
    gitLog: async () => [],
    gitCommit: ({ body }: { body: { message: string } }) => {
      commits.push(body.message);
      return new Promise<void>((resolve) => (answerCommit = resolve));
    },
  },
  hasRoute: () => true,
}));

const { GitDrawer } = await import("./EditorDrawers");

const dom = mountedRoot({ language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`);

describe("the editor's Git drawer", () => {
  it("commits once when Commit is pressed again while the first commit runs", async () => {
    const tab = { id: "t1", uri: "local:///r/a.md", name: "a.md", content: "x" } as EditorTab;
    await renderInLanguage(dom, "en", <GitDrawer tab={tab} toast={() => {}} onRestored={() => {}} />);
    await vi.waitFor(() => expect(byTest("ed-git-message")).not.toBeNull());
    typeInto(byTest<HTMLInputElement>("ed-git-message")!, "first");
    const button = () => byTest<HTMLButtonElement>("ed-git-commit")!;
    await act(async () => {
      button().click();
      button().click();
    });
    expect(button().disabled).toBe(true);
    await act(async () => button().click());
    expect(commits).toEqual(["first"]);
    await act(async () => answerCommit());
    await vi.waitFor(() => expect(byTest<HTMLInputElement>("ed-git-message")!.value).toBe(""));
  });
});
