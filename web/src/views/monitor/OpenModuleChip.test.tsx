import { act, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { OpenModuleChip } from "./OpenModuleChip";

const dom = mountedRoot();
const render = (node: ReactNode) => act(() => dom.root.render(node));
const buttons = () => [...dom.container.querySelectorAll<HTMLButtonElement>("button")];

describe("OpenModuleChip", () => {
  it("opens its module, and is absent where the frame opens none", () => {
    const opened: string[] = [];
    render(
      <OpenModuleChip onOpenModule={(id) => void opened.push(id)} moduleId="sync" testId="pair">
        Pair
      </OpenModuleChip>,
    );
    act(() => buttons()[0].click());
    expect(opened).toEqual(["sync"]);
    render(
      <OpenModuleChip onOpenModule={undefined} moduleId="sync" testId="pair">
        Pair
      </OpenModuleChip>,
    );
    expect(buttons()).toHaveLength(0);
  });
});
