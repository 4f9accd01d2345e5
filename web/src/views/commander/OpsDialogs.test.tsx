import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { NewFileDialog } from "./NewFileDialog";
import { ArchiveDialog, DeleteDialog, RenameDialog } from "./OpsDialogs";
import { typeInto } from "../../helpers/user-input.test-support";

const dom = mountedRoot({ language: "en" });

function mount(dialog: ReactNode) {
  act(() => dom.root.render(<I18nProvider>{dialog}</I18nProvider>));
}

const query = <T extends Element>(selector: string) => dom.container.querySelector<T>(selector);
const confirm = () => query<HTMLButtonElement>("[data-testid=dialog-confirm]")!;
const alertText = () => query("[role=alert]")?.textContent ?? null;
/** Waits until `check` passes: the request's answer and the dialog's renders after it. */
const settled = (check: () => void) => vi.waitFor(check);

const type = (value: string) => typeInto(query<HTMLInputElement>("[data-testid=dialog-input]")!, value);

describe("the commander's one-request dialogs", () => {
  it("rename runs with the trimmed name, keeps a blank name from being sent and closes once it succeeded", async () => {
    const rename = vi.fn(() => Promise.resolve());
    const close = vi.fn();
    mount(<RenameDialog name="report.txt" onRename={rename} onClose={close} />);
    type("   ");
    expect(confirm().disabled).toBe(true);
    type("  notes.md ");
    act(() => confirm().click());
    await settled(() => expect(close).toHaveBeenCalledTimes(1));
    expect(rename).toHaveBeenCalledWith("notes.md");
  });

  it.each([
    ["rename", (close: () => void) => <RenameDialog name="report.txt" onRename={async () => {}} onClose={close} />],
    [
      "new file",
      (close: () => void) => (
        <NewFileDialog
          mode="custom"
          folder="local:///d"
          existing={new Set()}
          onCreate={async () => {}}
          onClose={close}
        />
      ),
    ],
  ])("a press beside the %s dialog closes it while the name is untouched, not once one was typed", (_name, dialog) => {
    const close = vi.fn();
    mount(dialog(close));
    const pressBackdrop = () =>
      act(() => {
        query(".fc-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      });
    pressBackdrop();
    expect(close).toHaveBeenCalledTimes(1);
    type("typed.txt");
    pressBackdrop();
    expect(close).toHaveBeenCalledTimes(1);
    expect(query<HTMLInputElement>("[data-testid=dialog-input]")!.value).toBe("typed.txt");
  });

  it("a failed request stays open with its failure and both buttons usable again", async () => {
    let fail: (error: unknown) => void = () => {};
    const remove = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    const close = vi.fn();
    mount(<DeleteDialog uris={["local:///a", "local:///b"]} onDelete={remove} onClose={close} />);
    act(() => confirm().click());
    expect(confirm().disabled).toBe(true);
    // A second press while the first request runs sends nothing.
    act(() => confirm().click());
    act(() => fail(new Error("Permission denied")));
    await settled(() => expect(confirm().disabled).toBe(false));
    expect(remove).toHaveBeenCalledTimes(1);
    expect(alertText()).toBe("Permission denied");
    expect(close).not.toHaveBeenCalled();
  });

  it("deleting 9 entries lists the first 6 and the number of the rest", () => {
    const uris = Array.from({ length: 9 }, (_, i) => `local:///d/f${i}`);
    mount(<DeleteDialog uris={uris} onDelete={() => Promise.resolve()} onClose={() => {}} />);
    const lines = [...dom.container.querySelectorAll("[data-testid=delete-list] li")].map((li) => li.textContent);
    expect(lines).toEqual([...uris.slice(0, 6), "+3…"]);
  });

  it("the archive dialog resets its target per tab, takes a picked folder and unpacks into the trimmed one", async () => {
    const onUnpack = vi.fn(() => Promise.resolve());
    const close = vi.fn();
    mount(
      <ArchiveDialog
        request={{ mode: "pack", sources: ["local:///d/a.txt"], dest: "" }}
        otherFolder="local:///other"
        onPack={() => Promise.resolve()}
        onUnpack={onUnpack}
        onPickFolder={async () => " local:///picked "}
        onClose={close}
      />,
    );
    const input = () => query<HTMLInputElement>("[data-testid=dialog-input]")!;
    expect(input().value).toMatch(/^archive-\d{4}-\d{2}-\d{2}\.zip$/);
    type("  ");
    expect(confirm().disabled).toBe(true);
    act(() => query<HTMLButtonElement>("[data-testid=archive-unpack]")!.click());
    expect(input().value).toBe("local:///other");
    await act(async () => query<HTMLButtonElement>("[data-testid=archive-pick-folder]")!.click());
    expect(input().value).toBe(" local:///picked ");
    act(() => confirm().click());
    await settled(() => expect(close).toHaveBeenCalledTimes(1));
    expect(onUnpack).toHaveBeenCalledWith("local:///d/a.txt", "local:///picked");
  });

  it.each([
    ["", "Please enter a valid file name."],
    ["a/b.txt", "File name cannot contain / or \\ characters."],
  ])("new file refuses the name %j in place and writes nothing", async (name, message) => {
    const create = vi.fn(() => Promise.resolve());
    const close = vi.fn();
    mount(
      <NewFileDialog mode="custom" folder="local:///home" existing={new Set()} onCreate={create} onClose={close} />,
    );
    type(name);
    act(() => confirm().click());
    await settled(() => expect(alertText()).toBe(message));
    expect(create).not.toHaveBeenCalled();
    expect(close).not.toHaveBeenCalled();
  });

  it("new file writes the named file in the folder and closes", async () => {
    const create = vi.fn(() => Promise.resolve());
    const close = vi.fn();
    mount(
      <NewFileDialog mode="custom" folder="local:///home" existing={new Set()} onCreate={create} onClose={close} />,
    );
    type("todo.txt");
    act(() => confirm().click());
    await settled(() => expect(close).toHaveBeenCalledTimes(1));
    expect(create).toHaveBeenCalledWith("local:///home/todo.txt", expect.any(String), true);
  });
});
