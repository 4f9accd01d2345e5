import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { EditDialog, type EditFields } from "./EditDialogs";

const dom = mountedRoot({ language: "en" });

const kInitial: EditFields = {
  custom_name: "Backup disk",
  color: "#2563EB",
  group_name: "",
  physical_location: "",
  owner_contact_id: "",
  owner_name: "",
  description: "",
};

describe("a drive or machine dialog whose save is refused", () => {
  it("stays open with what was typed and shows the failure in its text form; a second save goes through", async () => {
    const save = vi.fn().mockRejectedValueOnce(new Error("Device name already used")).mockResolvedValueOnce(undefined);
    const close = vi.fn();
    drawTranslated(
      dom,
      <EditDialog title="Drive" testId="dd" initial={kInitial} groups={[]} owners={[]} onSave={save} onClose={close} />,
    );
    const name = dom.container.querySelector<HTMLInputElement>("[data-testid=dd-name]")!;
    typeInto(name, "Archive disk");
    const saveButton = dom.container.querySelector<HTMLButtonElement>("[data-testid=dd-save]")!;
    await act(async () => saveButton.click());
    await vi.waitFor(() =>
      expect(dom.container.querySelector("[role=alert]")?.textContent).toBe("Error: Device name already used"),
    );
    expect(close).not.toHaveBeenCalled();
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=dd-name]")!.value).toBe("Archive disk");
    expect(saveButton.disabled).toBe(false);

    await act(async () => saveButton.click());
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
    expect(save).toHaveBeenLastCalledWith(expect.objectContaining({ custom_name: "Archive disk" }));
  });
});

describe("a drive or machine dialog with typed changes", () => {
  it("stays open with them when the pointer is pressed beside it", () => {
    const close = vi.fn();
    drawTranslated(
      dom,
      <EditDialog
        title="Drive"
        testId="dd"
        initial={kInitial}
        groups={[]}
        owners={[]}
        onSave={vi.fn()}
        onClose={close}
      />,
    );
    typeInto(dom.container.querySelector<HTMLInputElement>("[data-testid=dd-name]")!, "Archive disk");
    const backdrop = dom.container.querySelector("[role=dialog]")!.parentElement!;
    act(() => void backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(close).not.toHaveBeenCalled();
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=dd-name]")!.value).toBe("Archive disk");
  });
});
