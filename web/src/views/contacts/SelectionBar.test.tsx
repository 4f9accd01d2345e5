import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { sampleCompany, sampleDirectory, samplePerson } from "./test-fixtures";

// The bulk route records each request and fails for the kinds the test names.
const sent: unknown[] = [];
let failing = new Set<string>();
// While held, each request waits for the test to answer it.
let held: Array<() => void> | null = null;
vi.mock("../../shell/api", () => ({
  api: {
    contactsBulk: async (options: { body: { entity_kind: string } }) => {
      sent.push(options.body);
      if (held) await new Promise<void>((resolve) => held!.push(resolve));
      if (failing.has(options.body.entity_kind)) throw new Error("database is locked");
      return {};
    },
  },
}));

const { SelectionBar } = await import("./SelectionBar");
const dom = mountedRoot();
const showToast = vi.fn();
const onChanged = vi.fn();

const kDirectory = sampleDirectory(
  [samplePerson({ id: "p1", name: "Anna" }), samplePerson({ id: "p2", name: "Bence" })],
  [sampleCompany({ id: "c1", name: "Acme" })],
);

const draw = (keys: string[]) =>
  renderInLanguage(
    dom,
    "en",
    <SelectionBar keys={keys} directory={kDirectory} onClear={() => {}} onChanged={onChanged} showToast={showToast} />,
  );
const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid="${id}"]`);
const tagWith = async (text: string) => {
  typeInto(byTestId<HTMLInputElement>("selection-tag")!, text);
  await act(async () => {
    byTestId("selection-tag-apply")!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
};

beforeEach(() => {
  sent.length = 0;
  failing = new Set();
  held = null;
  showToast.mockReset();
  onChanged.mockReset();
});

describe("the selection bar's bulk tag", () => {
  it("tags the ticked people and the ticked companies in one request each", async () => {
    await draw(["person:p1", "company:c1", "person:p2"]);
    await tagWith("  vip ");
    expect(sent).toEqual([
      { entity_kind: "person", ids: ["p1", "p2"], add_tags: ["vip"] },
      { entity_kind: "company", ids: ["c1"], add_tags: ["vip"] },
    ]);
    expect(showToast).toHaveBeenCalledWith("Bulk tag applied.");
    expect(byTestId<HTMLInputElement>("selection-tag")!.value).toBe("");
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("tags the ticked rows on Enter in the tag field, as its button does", async () => {
    await draw(["person:p1"]);
    typeInto(byTestId<HTMLInputElement>("selection-tag")!, "vip");
    pressKey("Enter", byTestId<HTMLInputElement>("selection-tag")!);
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Bulk tag applied."));
    expect(sent).toEqual([expect.objectContaining({ entity_kind: "person", ids: ["p1"], add_tags: ["vip"] })]);
  });

  it("does not claim success when a request fails, and keeps the tag to try again", async () => {
    failing = new Set(["company"]);
    await draw(["person:p1", "company:c1"]);
    await tagWith("vip");
    expect(sent).toHaveLength(2);
    expect(showToast).not.toHaveBeenCalled();
    expect(byTestId<HTMLInputElement>("selection-tag")!.value).toBe("vip");
    // the people were tagged: the directory is read again
    expect(onChanged).toHaveBeenCalledTimes(1);
  });
});

describe("the selection bar's bulk tag while it runs", () => {
  it("waits disabled, so a second press neither tags again nor tells it twice", async () => {
    held = [];
    await draw(["person:p1"]);
    await tagWith("vip");
    expect(byTestId<HTMLButtonElement>("selection-tag-apply")!.disabled).toBe(true);
    await tagWith("vip");
    expect(sent).toHaveLength(1);
    await act(async () => {
      held![0]();
      for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(showToast).toHaveBeenCalledTimes(1);
    expect(byTestId<HTMLButtonElement>("selection-tag-apply")!.disabled).toBe(false);
  });
});

describe("the selection bar's tag box", () => {
  it("keeps a tag typed while the last one was being applied", async () => {
    held = [];
    await draw(["person:p1"]);
    await tagWith("vip");
    typeInto(byTestId<HTMLInputElement>("selection-tag")!, "partner");
    await act(async () => {
      held![0]();
      for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(showToast).toHaveBeenCalledWith("Bulk tag applied.");
    expect(byTestId<HTMLInputElement>("selection-tag")!.value).toBe("partner");
  });
});

describe("the selection bar's merge button", () => {
  it.each([
    [["person:p1", "person:p2"], true],
    [["person:p1"], false],
    [["person:p1", "company:c1"], false],
  ])("for %j shows: %s", async (keys, shown) => {
    await draw(keys);
    expect(byTestId("selection-merge") !== null).toBe(shown);
  });
});
