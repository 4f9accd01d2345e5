import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { click, settle, typeText } from "../../helpers/view-events.test-support";
import { pressKey } from "../../helpers/user-input.test-support";
import type { GroupRow } from "./contact-rules";

// The group routes: each call is recorded and answers once the test lets it, or is refused with
// the test's message.
const sent: Array<[string, unknown]> = [];
let answer: () => Promise<void> = async () => {};
vi.mock("../../shell/api", () => ({
  api: {
    contactGroupsUpsert: async (options: { body: unknown }) => {
      sent.push(["upsert", options.body]);
      await answer();
      return { id: "g_new" };
    },
    contactGroupsDelete: async (id: string) => {
      sent.push(["delete", id]);
      await answer();
      return { ok: true };
    },
  },
}));

const { GroupCatalogueDialog } = await import("./ContactCatalogues");
const dom = mountedRoot();
const showToast = vi.fn();
const onChanged = vi.fn(async () => {});
const onClose = vi.fn();
const kGroups: GroupRow[] = [{ id: "g1", name: "Partners", color: "#2563eb", description: "" }];

const byTestId = <T extends Element = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`)!;

beforeEach(async () => {
  sent.length = 0;
  answer = async () => {};
  showToast.mockReset();
  onChanged.mockClear();
  onClose.mockReset();
  vi.unstubAllGlobals();
  await renderInLanguage(
    dom,
    "en",
    <GroupCatalogueDialog groups={kGroups} onClose={onClose} onChanged={onChanged} showToast={showToast} />,
  );
});

describe("the group catalogue", () => {
  it("keeps its buttons disabled while a deletion runs, and tells a refused one", async () => {
    let refuse: () => void = () => {};
    answer = () => new Promise((_, reject) => (refuse = () => reject(new Error("group is in use"))));
    await typeText(byTestId<HTMLInputElement>("group-name"), "Suppliers");
    await click(byTestId("group-delete"));
    expect(byTestId<HTMLButtonElement>("group-delete").disabled).toBe(true);
    expect(byTestId<HTMLButtonElement>("group-save").disabled).toBe(true);
    await act(async () => refuse());
    await settle();
    expect(showToast).toHaveBeenCalledWith("group is in use");
    expect(onChanged).not.toHaveBeenCalled();
    expect(byTestId<HTMLButtonElement>("group-save").disabled).toBe(false);
    expect(byTestId<HTMLInputElement>("group-name").value).toBe("Suppliers");
  });

  it("keeps the typed group when its save is refused, and stores it on a second try", async () => {
    answer = async () => {
      throw new Error("name taken");
    };
    await typeText(byTestId<HTMLInputElement>("group-name"), "Suppliers");
    await click(byTestId("group-save"));
    expect(showToast).toHaveBeenCalledWith("name taken");
    expect(byTestId<HTMLInputElement>("group-name").value).toBe("Suppliers");
    answer = async () => {};
    await click(byTestId("group-save"));
    expect(sent.map(([route]) => route)).toEqual(["upsert", "upsert"]);
    expect(showToast).toHaveBeenLastCalledWith("Group created.");
    expect(byTestId<HTMLInputElement>("group-name").value).toBe("");
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("empties the form after a save only when nothing was typed meanwhile", async () => {
    let store: () => void = () => {};
    answer = () => new Promise((resolve) => (store = resolve));
    await typeText(byTestId<HTMLInputElement>("group-name"), "Suppliers");
    await click(byTestId("group-save"));
    await typeText(byTestId<HTMLInputElement>("group-name"), "Vendors");
    await act(async () => store());
    await settle();
    expect(showToast).toHaveBeenCalledWith("Group created.");
    expect(sent).toEqual([["upsert", { name: "Suppliers", color: "#2563eb", description: "" }]]);
    expect(byTestId<HTMLInputElement>("group-name").value).toBe("Vendors");
  });
});

describe("the group catalogue's keys", () => {
  it("adds the typed group on Enter in its name, and nothing for a blank name", async () => {
    pressKey("Enter", byTestId<HTMLInputElement>("group-name"));
    await settle();
    expect(sent).toEqual([]);
    await typeText(byTestId<HTMLInputElement>("group-name"), "Suppliers");
    pressKey("Enter", byTestId<HTMLInputElement>("group-name"));
    await settle();
    expect(sent).toEqual([["upsert", { name: "Suppliers", color: "#2563eb", description: "" }]]);
  });

  it("asks before Escape drops a typed group, keeps it on no, and closes at once with nothing typed", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    pressKey("Escape");
    expect(confirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
    await typeText(byTestId<HTMLInputElement>("group-name"), "Suppliers");
    pressKey("Escape");
    expect(confirm).toHaveBeenCalledWith('Unsaved changes in "Suppliers". Close without saving?');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(byTestId<HTMLInputElement>("group-name").value).toBe("Suppliers");
    confirm.mockReturnValue(true);
    pressKey("Escape");
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
