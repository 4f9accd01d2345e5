import { act, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { CheckList } from "./CheckList";

const dom = mountedRoot();
const render = (node: ReactNode) => act(() => dom.root.render(node));
const boxes = () => [...dom.container.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];

const entries = [
  { id: "tg", label: "Telegram" },
  { id: "mail", label: "Mail" },
];

describe("CheckList", () => {
  it("ticks the chosen entries, names each box by its entry and reports the one toggled", () => {
    const toggled: string[] = [];
    render(
      <CheckList
        className="list"
        testId="list"
        legend="Channels"
        entries={entries}
        chosen={["mail"]}
        onToggle={(id) => void toggled.push(id)}
        entryTestId="channel"
      />,
    );
    expect(boxes().map((box) => [box.dataset.testid, box.dataset.id, box.checked])).toEqual([
      ["channel", "tg", false],
      ["channel", "mail", true],
    ]);
    expect(dom.container.querySelector("legend")?.textContent).toBe("Channels");
    act(() => boxes()[0].click());
    expect(toggled).toEqual(["tg"]);
  });

  it("leaves the boxes unnamed without an entry test id, and shows nothing without entries", () => {
    render(
      <CheckList className="list" testId="list" legend="Users" entries={entries} chosen={[]} onToggle={() => {}} />,
    );
    expect(boxes().map((box) => box.getAttribute("data-id"))).toEqual([null, null]);
    render(<CheckList className="list" testId="list" legend="Users" entries={[]} chosen={[]} onToggle={() => {}} />);
    expect(dom.container.querySelector("fieldset")).toBeNull();
  });
});
