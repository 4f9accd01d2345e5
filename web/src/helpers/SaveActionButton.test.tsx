import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "./mounted-root.test-support";
import { SaveActionButton } from "./SaveActionButton";
import { pressKey } from "./user-input.test-support";

const dom = mountedRoot({ clearStorage: true, language: "en" });

const buttons = () => [...dom.container.querySelectorAll("button")];
const itemNamed = (text: string) => buttons().find((b) => b.textContent?.includes(text))!;
const menu = () => dom.container.querySelector(".save-action-menu") as HTMLElement | null;

describe("the save-action button", () => {
  it("saves to the default folder from its menu and names the saved path, or shows the failure", async () => {
    const toasts: string[] = [];
    let fail = false;
    const onSave = vi.fn(async () => {
      if (fail) throw new Error("Disk full");
      return { savedPath: "/home/u/Downloads/report.md" };
    });
    drawTranslated(dom, <SaveActionButton fileName="report.md" onSave={onSave} onToast={(t) => toasts.push(t)} />);
    expect(buttons()[0].textContent).toContain("Save As");
    const saveToOwnFolder = async () => {
      act(() => buttons()[1].click());
      const own = buttons().find((b) => b.textContent?.includes("Save to My Folder"));
      await act(async () => own?.click());
    };
    await saveToOwnFolder();
    expect(onSave).toHaveBeenCalledWith(null, "report.md", false);
    expect(toasts.at(-1)).toBe("Saved to /home/u/Downloads/report.md");
    expect(menu()).toBeNull();
    fail = true;
    await saveToOwnFolder();
    expect(toasts.at(-1)).toBe("Disk full");
  });

  it("keeps its menu open on a resize and closes it on Escape", () => {
    drawTranslated(
      dom,
      <SaveActionButton fileName="a.txt" onSave={async () => {}} onToast={() => {}} onBrowserDownload={() => {}} />,
    );
    act(() => buttons()[1].click());
    expect(menu()?.textContent).toContain("Download via Browser");
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(menu()).not.toBeNull();
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(menu()).toBeNull();
  });

  it.each([
    ["Escape", (item: HTMLElement) => pressKey("Escape", item)],
    ["the picker's item", () => act(() => itemNamed("Save As… (Feldragone)").click())],
    ["the browser download", () => act(() => itemNamed("Download via Browser").click())],
  ])("gives the focus back to its caret when the menu closes by %s with the focus in it", (_how, close) => {
    drawTranslated(
      dom,
      <SaveActionButton fileName="a.txt" onSave={async () => {}} onToast={() => {}} onBrowserDownload={() => {}} />,
    );
    act(() => buttons()[1].click());
    const item = itemNamed("Save As… (Feldragone)");
    act(() => item.focus());
    close(item);
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(buttons()[1]);
  });
});
