import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Workspace } from "../workspaces";
import { WorkspacePills } from "./WorkspacePills";
import { drawTranslated } from "../../i18n/in-language.test-support";

const dom = mountedRoot();
const workspaces: Workspace[] = [
  { id: "w1", name: "Office", color: "#059669" },
  { id: "w2" },
  { id: "default", name: "Alapértelmezett munkaterület" },
];

describe("workspace pills", () => {
  it("name each workspace (its id when it has no name), mark the active one, colour them and report a choice", () => {
    const select = vi.fn();
    drawTranslated(
      dom,
      <WorkspacePills
        workspaces={workspaces}
        activeId="w2"
        colourOf={(w, index) => w.color ?? `rgb(${index}, 0, 0)`}
        onSelect={select}
      />,
      "en",
    );
    const pills = [...dom.container.querySelectorAll<HTMLButtonElement>("button")];
    // the default workspace the service names in Hungarian reads in the page's language
    expect(pills.map((pill) => pill.textContent)).toEqual(["Office", "w2", "Default workspace"]);
    expect(pills.map((pill) => pill.classList.contains("active"))).toEqual([false, true, false]);
    expect(pills.map((pill) => pill.style.borderColor)).toEqual(["rgb(5, 150, 105)", "rgb(1, 0, 0)", "rgb(2, 0, 0)"]);
    act(() => pills[0].click());
    expect(select).toHaveBeenCalledWith(workspaces[0]);
  });
});
