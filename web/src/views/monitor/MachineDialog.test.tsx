import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { typeText } from "../../helpers/view-events.test-support";
import type { MachineForm } from "./monitor-rules";

vi.mock("../../shell/api", () => ({ api: {} }));
const { MachineDialog } = await import("./MachineDialog");
const dom = mountedRoot();

const initial: MachineForm = {
  id: "dev1",
  peerId: "",
  remote: false,
  device_name: "workbench",
  custom_name: "",
  color: "#2563eb",
  group_name: "",
  physical_location: "",
  owner_company_id: "",
  owner_contact_id: "",
  owner_name: "",
  allowed_contact_ids: [],
  notes: "",
};

const escape = () =>
  act(async () => {
    document
      .querySelector("[data-testid=mon-machine-custom-name]")!
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  });

describe("the machine dialog", () => {
  it.each([
    ["asks before dropping a typed name and stays open when the user keeps it", "Studio PC", 1, 0],
    ["closes at once while nothing was changed", "", 0, 1],
  ])("%s", async (_, typed, asked, closed) => {
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    const onClose = vi.fn();
    await renderInLanguage(
      dom,
      "en",
      <MachineDialog
        initial={initial}
        contacts={[]}
        companies={[]}
        onClose={onClose}
        onSaved={() => {}}
        toast={() => {}}
      />,
    );
    if (typed) {
      await typeText(document.querySelector<HTMLInputElement>("[data-testid=mon-machine-custom-name]")!, typed);
    }
    await escape();
    expect(ask).toHaveBeenCalledTimes(asked);
    if (asked) expect(ask).toHaveBeenCalledWith('Unsaved changes in "workbench". Close without saving?');
    expect(onClose).toHaveBeenCalledTimes(closed);
    ask.mockRestore();
  });
});
