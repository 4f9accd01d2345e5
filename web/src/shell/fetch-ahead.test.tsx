import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useFetchAhead } from "./fetch-ahead";

const dom = mountedRoot();

function mountWith(...parts: Array<{ preload: () => Promise<void> }>) {
  function View() {
    useFetchAhead(...parts);
    return <button type="button">pane</button>;
  }
  act(() => dom.root.render(<View />));
}

const part = () => ({ preload: vi.fn(async () => {}) });

describe("parts fetched ahead", () => {
  it("are not fetched with the view's first drawing", () => {
    const dialogs = part();
    mountWith(dialogs);
    expect(dialogs.preload).not.toHaveBeenCalled();
  });

  it("are fetched once, at the first press anywhere in the page", () => {
    const dialogs = part();
    const menu = part();
    mountWith(dialogs, menu);
    act(() => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(dialogs.preload).toHaveBeenCalledTimes(1);
    expect(menu.preload).toHaveBeenCalledTimes(1);
    act(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F7", bubbles: true })));
    expect(dialogs.preload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the pointer moving over the page", () => new Event("pointermove", { bubbles: true })],
    ["a key", () => new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })],
    ["the wheel", () => new Event("wheel", { bubbles: true })],
  ])("are fetched at the first sign of use: %s", (_, event) => {
    const dialogs = part();
    mountWith(dialogs);
    act(() => document.body.dispatchEvent(event()));
    expect(dialogs.preload).toHaveBeenCalledTimes(1);
  });

  it("are not fetched by input after the view has gone", () => {
    const dialogs = part();
    mountWith(dialogs);
    act(() => dom.root.render(null));
    act(() => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(dialogs.preload).not.toHaveBeenCalled();
  });
});
