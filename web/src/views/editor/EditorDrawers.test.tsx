import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { EditorTab } from "./editor-tabs";

// A repository whose commit a test keeps waiting.
const commits: string[] = [];
let answerCommit: () => void = () => {};
// The repository's history, and whether the file can be read after a restore.
let log: Array<{ hash: string; short_hash: string; message: string; author: string; date: string }> = [];
let readable = true;
// Whether the repository status cannot be read (the file's folder is gone).
let statusFails = false;
vi.mock("../../shell/api", () => ({
  api: {
    gitStatus: async () => {
      if (statusFails) throw new Error("Directory does not exist: /r/gone");
      return { is_repo: true, branch: "main" };
    },
    gitLog: async () => log,
    gitRestore: async () => ({ bytes: 8 }),
    gitCommit: ({ body }: { body: { message: string } }) => {
      commits.push(body.message);
      return new Promise<void>((resolve) => (answerCommit = resolve));
    },
  },
  hasRoute: () => true,
}));
vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  fetchText: async () => {
    if (!readable) throw new Error("the service is gone");
    return "restored";
  },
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

  // The commit message typed for a file waits for it while another file's drawer, another drawer
  // or another module is shown; it never travels to another file.
  it("keeps a typed commit message with its file when the drawer is shown for another file and back", async () => {
    const draw = (uri: string) =>
      renderInLanguage(
        dom,
        "en",
        <GitDrawer
          key={uri}
          tab={{ id: uri, uri, name: "f", content: "" } as EditorTab}
          toast={() => {}}
          onRestored={() => {}}
        />,
      );
    const field = () => byTest<HTMLInputElement>("ed-git-message");
    await draw("local:///r/a.md");
    await vi.waitFor(() => expect(field()).not.toBeNull());
    typeInto(field()!, "fix the intro");
    await draw("local:///r/b.md");
    await vi.waitFor(() => expect(field()).not.toBeNull());
    expect(field()!.value).toBe("");
    await act(async () => dom.root.render(<div />));
    await draw("local:///r/a.md");
    await vi.waitFor(() => expect(field()?.value).toBe("fix the intro"));
  });

  it("says why when the file's status cannot be read, instead of waiting for good", async () => {
    statusFails = true;
    const tab = { id: "t1", uri: "local:///r/gone/a.md", name: "a.md", content: "x" } as EditorTab;
    await renderInLanguage(dom, "en", <GitDrawer tab={tab} toast={() => {}} onRestored={() => {}} />);
    try {
      await vi.waitFor(() =>
        expect(dom.container.querySelector("[role=alert]")?.textContent).toBe("Directory does not exist: /r/gone"),
      );
    } finally {
      statusFails = false;
    }
  });

  it.each([
    ["read again, its text becomes the tab's", true, "restored"],
    ["that cannot be read again is told to the tab as not read", false, null],
  ])("a restored version %s, and the restore is told", async (_name, canRead, handed) => {
    log = [{ hash: "c1full", short_hash: "c1", message: "first", author: "u", date: "2026-12-01" }];
    readable = canRead;
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const restored: Array<string | null> = [];
    const toasts: string[] = [];
    const tab = { id: "t1", uri: "local:///r/a.md", name: "a.md", content: "x" } as EditorTab;
    await renderInLanguage(
      dom,
      "en",
      <GitDrawer tab={tab} toast={(text) => toasts.push(text)} onRestored={(text) => restored.push(text)} />,
    );
    await vi.waitFor(() => expect(byTest("ed-git-restore")).not.toBeNull());
    await act(async () => byTest("ed-git-restore")!.click());
    await vi.waitFor(() => expect(toasts).toEqual(["Restored: c1"]));
    expect(restored).toEqual([handed]);
    confirm.mockRestore();
  });
});
