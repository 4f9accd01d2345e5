import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { I18nProvider } from "../i18n/I18nProvider";
import { ChatHead } from "./FrameNotices";
import type { HeadToast } from "./chat-notifications";

const dom = mountedRoot({ language: "en" });

const head: HeadToast = {
  channelId: "c1",
  title: "Anna · #team",
  text: "hello",
  initials: "AN",
  color: "#2563eb",
  avatar: null,
};

async function render(shown: HeadToast = head) {
  const onOpen = vi.fn();
  const onDismiss = vi.fn();
  await act(async () => {
    dom.root.render(
      <I18nProvider>
        <ChatHead head={shown} onOpen={onOpen} onDismiss={onDismiss} />
      </I18nProvider>,
    );
  });
  const toast = dom.container.querySelector<HTMLElement>("[data-testid=chat-head]")!;
  const close = toast.querySelector<HTMLButtonElement>("button")!;
  return { onOpen, onDismiss, toast, close };
}

const key = (target: HTMLElement, name: string) =>
  act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));

describe("the in-app chat head", () => {
  it.each(["Enter", " "])("opens the chat on %j pressed on the head", async (name) => {
    const { onOpen, onDismiss, toast } = await render();
    await key(toast, name);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it("its close button only hides it, by click and by the keys that press it", async () => {
    const { onOpen, onDismiss, close } = await render();
    await act(async () => close.click());
    await key(close, "Enter");
    await key(close, " ");
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it("shows the sender's picture when there is one, else the initials", async () => {
    const picture = "data:image/png;base64,iVBORw0KGgo=";
    const { toast } = await render({ ...head, avatar: picture });
    expect(toast.querySelector(".head-avatar img")?.getAttribute("src")).toBe(picture);
    // before the terms the page keeps to the local-only mode: an outside picture is not loaded
    for (const shown of [head, { ...head, avatar: "https://pictures.example.net/anna.png" }]) {
      const plain = await render(shown);
      expect(plain.toast.querySelector(".head-avatar img")).toBeNull();
      expect(plain.toast.querySelector(".head-avatar")?.textContent).toBe("AN");
    }
  });
});
