import { act, type ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import type { PickerOptions } from "../views/picker/picker-options";
import { AttachPicker } from "../views/chat/AttachPicker";
import { LazyFilePicker } from "./LazyFilePicker";

// The picker itself stands in as its options: what the lazy wrapper hands it is what it shows.
vi.mock("../views/picker/FilePicker", () => ({
  default: (options: PickerOptions) => (
    <output data-testid="picker">
      {JSON.stringify(options)}
      <button data-testid="picker-close" onClick={options.onClose} />
    </output>
  ),
}));

const dom = mountedRoot();
const picker = () => dom.container.querySelector("[data-testid=picker]");

async function mount(element: ReactElement) {
  act(() => dom.root.render(element));
  await vi.waitFor(() => expect(picker()).not.toBeNull());
  return JSON.parse(picker()!.firstChild!.textContent!) as PickerOptions;
}

describe("the lazily loaded file picker", () => {
  it("shows nothing until the picker's code is loaded, then the picker with every option", async () => {
    const onClose = vi.fn();
    act(() => dom.root.render(<LazyFilePicker mode="folder" title="Pick a folder" onClose={onClose} />));
    expect(dom.container.innerHTML).toBe("");
    await vi.waitFor(() => expect(picker()).not.toBeNull());
    expect(JSON.parse(picker()!.firstChild!.textContent!)).toEqual({ mode: "folder", title: "Pick a folder" });
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=picker-close]")!.click());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("opens the chat's attach picker on files and folders, many at a time, from any machine, for Murrowen", async () => {
    expect(await mount(<AttachPicker title="Attach" initialUri="local:///home" onClose={() => undefined} />)).toEqual({
      mode: "both",
      multiple: true,
      allowRemotePeers: true,
      transferTarget: "murrowen",
      title: "Attach",
      initialUri: "local:///home",
    });
  });
});
