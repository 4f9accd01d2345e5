import { describe, expect, it, vi } from "vitest";
import { linkedTaskOpener } from "./Reports";

vi.mock("../../shell/api", () => ({ api: {}, hasRoute: () => true }));

describe("the link from an envelope to its project task", () => {
  it.each([
    ["a listed project opens the task", [{ id: "prj_1" }], true, [["prj_1", "tsk_1"]], []],
    ["a deleted project is said to be gone", [{ id: "prj_2" }], true, [], ["gone"]],
    ["projects not read yet open the task", [], false, [["prj_1", "tsk_1"]], []],
  ])("%s", (_what, projects, projectsRead, opened, said) => {
    const open = vi.fn();
    const notices: string[] = [];
    linkedTaskOpener(open, { projects, projectsRead }, (text) => notices.push(text), "gone")!("prj_1", "tsk_1");
    expect(open.mock.calls).toEqual(opened);
    expect(notices).toEqual(said);
  });

  it("is absent without the frame's opener", () => {
    expect(linkedTaskOpener(undefined, { projects: [] }, () => {}, "gone")).toBeUndefined();
  });
});
