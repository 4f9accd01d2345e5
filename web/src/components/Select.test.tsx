import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Select } from "./Select";

const dom = mountedRoot();
const kSizes = [
  { value: "s", label: "Small" },
  { value: "m", label: "Medium" },
  { value: "l", label: "Large" },
] as const;

// A drop-down whose owner takes a choice only when `accept` says so, as a view whose save the
// service refuses keeps the stored value.
function Picker({ accept }: { accept: (value: string) => boolean }) {
  const [size, setSize] = useState<string>("s");
  return (
    <Select
      testId="size"
      value={size}
      options={kSizes}
      onChange={(value) => {
        if (accept(value)) setSize(value);
      }}
    />
  );
}

const choose = async (select: HTMLSelectElement, value: string) => {
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
};

describe("Select", () => {
  it.each([
    ["taken by its owner", () => true, "m"],
    ["refused by its owner", () => false, "s"],
  ])("shows a choice %s as the owner's value", async (_, accept, shown) => {
    await act(async () => dom.root.render(<Picker accept={accept} />));
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=size]")!;
    await choose(select, "m");
    expect(select.value).toBe(shown);
  });

  it("shows the stored value again after a save that failed, and the new one once a retry is stored", async () => {
    let refuse = true;
    function SavedPicker() {
      const [size, setSize] = useState<string>("s");
      const save = async (value: string) => {
        await Promise.resolve();
        if (!refuse) setSize(value);
      };
      return <Select testId="size" value={size} options={kSizes} onChange={(value) => void save(value)} />;
    }
    await act(async () => dom.root.render(<SavedPicker />));
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=size]")!;
    await choose(select, "l");
    expect(select.value).toBe("s");
    refuse = false;
    await choose(select, "l");
    expect(select.value).toBe("l");
  });
});
