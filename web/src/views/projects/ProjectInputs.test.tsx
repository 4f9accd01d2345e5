import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { I18nProvider } from "../../i18n/I18nProvider";
import {
  AgentSelect,
  ColorSwatches,
  DeleteIconButton,
  DepartmentField,
  ParentField,
  PriorityField,
} from "./ProjectInputs";

const dom = mountedRoot({ language: "en", clearStorage: true });
const render = (node: ReactNode) => act(() => dom.root.render(<I18nProvider>{node}</I18nProvider>));
const choices = (testId: string) =>
  [...dom.container.querySelectorAll<HTMLOptionElement>(`[data-testid="${testId}"] option`)].map((o) => [
    o.value,
    o.textContent,
  ]);

describe("project inputs", () => {
  it("names each drop-down in its label and reports the chosen value", () => {
    const chosen = vi.fn();
    render(
      <>
        <PriorityField testId="prio" value="high" onChange={chosen} />
        <ParentField testId="parent" value="" onChange={() => {}} projects={[{ id: "p1", name: "Launch" }]} />
      </>,
    );
    const labels = [...dom.container.querySelectorAll("label")];
    expect(labels.map((l) => l.firstChild?.textContent)).toEqual(["Priority", "Parent project"]);
    expect(choices("parent")).toEqual([
      ["", "— none —"],
      ["p1", "Launch"],
    ]);
    const select = dom.container.querySelector<HTMLSelectElement>('[data-testid="prio"]')!;
    expect(select.value).toBe("high");
    act(() => {
      select.value = "urgent";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(chosen).toHaveBeenCalledWith("urgent");
  });

  // The presets run from "finance" to "operations"; a stored unknown department is kept only when asked.
  it.each([
    [{}, "finance", "finance", "operations", 9],
    [{ withNone: true }, "", "", "operations", 10],
    [{ withNone: true, keepUnknown: true }, "research", "", "research", 11],
    [{ keepUnknown: true }, "legal", "finance", "operations", 9],
    [{}, "research", "finance", "operations", 9],
  ])("departments with %j holding %j", (flags, value, first, last, count) => {
    render(<DepartmentField testId="dept" value={value} onChange={() => {}} {...flags} />);
    const values = choices("dept").map(([v]) => v);
    expect([values[0], values.at(-1), values.length]).toEqual([first, last, count]);
  });

  it("names each agent with its provider", () => {
    const agents = [
      { id: "a1", name: "Scribe", provider: "local_llm", status: "idle" },
      { id: "a2", name: "Coder", provider: "cli", status: "online" },
    ];
    render(<AgentSelect testId="agent" agents={agents} value="a2" onChange={() => {}} />);
    expect(choices("agent")).toEqual([
      ["a1", "Scribe (local_llm)"],
      ["a2", "Coder (cli)"],
    ]);
  });

  it("marks the chosen colour and reports the one clicked", () => {
    const chosen = vi.fn();
    render(<ColorSwatches colors={["#111111", "#222222", "#333333"]} value="#222222" onChange={chosen} />);
    const swatches = [...dom.container.querySelectorAll("button")];
    expect(swatches.map((b) => [b.getAttribute("aria-label"), b.className, b.type])).toEqual([
      ["#111111", "pj-swatch", "button"],
      ["#222222", "pj-swatch on", "button"],
      ["#333333", "pj-swatch", "button"],
    ]);
    act(() => swatches[2].click());
    expect(chosen).toHaveBeenCalledWith("#333333");
  });

  it("a disabled delete icon does not run its action", () => {
    const remove = vi.fn();
    render(
      <>
        <DeleteIconButton label="Delete" onClick={remove} />
        <DeleteIconButton disabled onClick={remove} />
      </>,
    );
    const [named, off] = [...dom.container.querySelectorAll("button")];
    expect([named.getAttribute("aria-label"), named.type, off.disabled]).toEqual(["Delete", "button", true]);
    act(() => off.click());
    expect(remove).not.toHaveBeenCalled();
    act(() => named.click());
    expect(remove).toHaveBeenCalledTimes(1);
  });
});
