import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Select } from "./Select";

const dom = mountedRoot();
const kStages = [
  { value: "active", label: "Active" },
  { value: "vip", label: "VIP" },
];

/** A stage drop-down whose owner takes a choice at once, or only when the service confirms it:
 *  `asked` holds the choice waiting for that answer, which renders nothing until it comes. */
const asked: string[] = [];
function Stage({ later }: { later: boolean }) {
  const [stage, setStage] = useState("active");
  return (
    <>
      <Select
        testId="stage"
        value={stage}
        options={kStages}
        onChange={(chosen) => (later ? asked.push(chosen) : setStage(chosen))}
      />
      <button data-testid="confirm" onClick={() => setStage(asked.at(-1) ?? stage)} />
    </>
  );
}

const choose = (value: string) =>
  act(async () => {
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=stage]")!;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
const shown = () => dom.container.querySelector<HTMLSelectElement>("[data-testid=stage]")!.value;

describe("Select", () => {
  it("shows a choice its owner takes at once", async () => {
    await act(async () => dom.root.render(<Stage later={false} />));
    await choose("vip");
    expect(shown()).toBe("vip");
  });

  it("keeps showing its value while the owner waits to take a choice, and after it refuses it", async () => {
    await act(async () => dom.root.render(<Stage later />));
    await choose("vip");
    expect(shown()).toBe("active");
    await act(async () => dom.container.querySelector<HTMLButtonElement>("[data-testid=confirm]")!.click());
    expect(shown()).toBe("vip");
  });
});
