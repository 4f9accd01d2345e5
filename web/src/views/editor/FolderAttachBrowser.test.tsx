import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

// Folder listings answered by hand, in whatever order a test chooses.
const waiting = new Map<string, (listing: unknown) => void>();
vi.mock("../../shell/api", () => ({
  api: {
    vfsList: ({ query }: { query: { uri: string } }) => new Promise((resolve) => waiting.set(query.uri, resolve)),
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { FolderAttachBrowser } = await import("./FolderAttachBrowser");

const dom = mountedRoot({ language: "en" });
const byTest = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const folder = (uri: string) => ({ name: uri.slice(uri.lastIndexOf("/") + 1), uri, is_dir: true });
async function answer(uri: string, children: string[]) {
  await act(async () => waiting.get(uri)!({ entries: children.map(folder), parent_uri: null }));
}

describe("the folder attach browser", () => {
  it("shows the folder opened last when the one opened before it answers after it", async () => {
    const onAttach = vi.fn(async () => {});
    await renderInLanguage(
      dom,
      "en",
      <FolderAttachBrowser volumes={[]} attached={[]} start="local:///w" onAttach={onAttach} toast={() => {}} />,
    );
    await answer("local:///w", ["local:///w/a", "local:///w/b"]);
    const enter = (name: string) =>
      byTest("ed-attach-entry")
        .find((entry) => entry.dataset.name === name)!
        .querySelector<HTMLButtonElement>("[data-testid=ed-attach-enter]")!;
    await act(async () => {
      enter("a").click();
      enter("b").click();
    });
    await answer("local:///w/b", ["local:///w/b/new"]);
    // the first folder's listing arrives last: the browser stays in the folder opened last
    await answer("local:///w/a", ["local:///w/a/old"]);
    expect(byTest("ed-attach-current")[0].textContent).toBe("local:///w/b");
    expect(byTest("ed-attach-entry").map((entry) => entry.dataset.name)).toEqual(["new"]);
    await act(async () => byTest("ed-attach-this")[0].click());
    expect(onAttach).toHaveBeenCalledWith(["local:///w/b"]);
  });
});
