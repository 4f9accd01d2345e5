import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Workspace } from "../workspaces";
import { WorkspacePills } from "./WorkspacePills";

const dom = mountedRoot();
const workspaces: Workspace[] = [{ id: "w1", name: "Office", color: "#059669" }, { id: "w2" }];

describe("workspace pills", () => {
  it("name each workspace (its id when it has no name), mark the active one, colour them and report a choice", () => {
    const select = vi.fn();
    act(() =>
      dom.root.render(
        <WorkspacePills
          workspaces={workspaces}
          activeId="w2"
          colourOf={(w, index) => w.color ?? `rgb(${index}, 0, 0)`}
          onSelect={select}
        />,
      ),
    );
    const pills = [...dom.container.querySelectorAll<HTMLButtonElement>("button")];
    expect(pills.map((pill) => pill.textContent)).toEqual(["Office", "w2"]);
    expect(pills.map((pill) => pill.classList.contains("active"))).toEqual([false, true]);
    expect(pills.map((pill) => pill.style.borderColor)).toEqual(["rgb(5, 150, 105)", "rgb(1, 0, 0)"]);
    act(() => pills[0].click());
    expect(select).toHaveBeenCalledWith(workspaces[0]);
  });
});
