import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { drawTranslated } from "../../i18n/in-language.test-support";
import type { TalkMessage } from "./chat-rules";
import type { ComposerAssist } from "./ComposerAssist";
import { ChatFeed, kFeedDrawStep } from "./ChatFeed";

const dom = mountedRoot({ language: "en" });

// The page's layout, which jsdom has not: each message 50 px high, the list `listHeight` px high,
// its scroll position kept.
const kMessagePx = 50;
let listHeight = 300;
const scrollTops = new WeakMap<Element, number>();
const saved: Array<[string, PropertyDescriptor | undefined]> = [];
beforeEach(() => {
  const laidOut: Record<string, PropertyDescriptor> = {
    scrollHeight: {
      configurable: true,
      get(this: HTMLElement) {
        return this.querySelectorAll("[data-testid=chat-message]").length * kMessagePx;
      },
    },
    clientHeight: { configurable: true, get: () => listHeight },
    scrollTop: {
      configurable: true,
      get(this: HTMLElement) {
        return scrollTops.get(this) ?? 0;
      },
      set(this: HTMLElement, value: number) {
        scrollTops.set(this, Math.max(0, Math.min(value, this.scrollHeight - this.clientHeight)));
      },
    },
  };
  for (const [name, descriptor] of Object.entries(laidOut)) {
    saved.push([name, Object.getOwnPropertyDescriptor(Element.prototype, name)]);
    Object.defineProperty(HTMLElement.prototype, name, descriptor);
  }
});
afterEach(() => {
  for (const [name] of saved.splice(0)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  listHeight = 300;
});

const room = (id: string, count: number): TalkMessage[] =>
  Array.from(
    { length: count },
    (_, index) =>
      ({
        id: `${id}-${index}`,
        channel_id: id,
        sender: "Member",
        kind: "text",
        body: `Message ${index}`,
        created_at_ms: 1_700_000_000_000 + index,
      }) as unknown as TalkMessage,
  );

const draw = (channelId: string, messages: TalkMessage[]) =>
  drawTranslated(
    dom,
    <ChatFeed
      channelId={channelId}
      messages={messages}
      filter="all"
      onFilter={() => undefined}
      showToolbar={false}
      assist={{} as ComposerAssist}
      links={{ address: () => "", failed: new Set(), onFailed: () => undefined }}
      onDropFiles={() => undefined}
      toast={() => undefined}
    />,
  );

const drawnIds = () =>
  [...dom.container.querySelectorAll("[data-testid=chat-message]")].map((m) => m.getAttribute("data-id"));
const list = () => dom.container.querySelector<HTMLElement>("[data-testid=chat-messages]")!;

describe("ChatFeed", () => {
  it("draws a long room's latest messages and older ones above as the reader nears the top, keeping the place", () => {
    draw("a", room("a", 400));
    expect(drawnIds()).toHaveLength(kFeedDrawStep);
    expect(drawnIds().at(-1)).toBe("a-399");
    expect(drawnIds()[0]).toBe(`a-${400 - kFeedDrawStep}`);

    // The reader is at the end, then scrolls to 100 px from the top: the message under the top
    // edge stays there once older ones are drawn above it.
    list().scrollTop = 100;
    const underTop = drawnIds()[Math.floor(100 / kMessagePx)];
    act(() => void list().dispatchEvent(new Event("scroll")));
    expect(drawnIds()).toHaveLength(2 * kFeedDrawStep);
    expect(drawnIds()[Math.floor(list().scrollTop / kMessagePx)]).toBe(underTop);
    expect(drawnIds().at(-1)).toBe("a-399");

    // Far from the top, scrolling draws nothing more; a new message joins the end.
    list().scrollTop = 1_000;
    act(() => void list().dispatchEvent(new Event("scroll")));
    expect(drawnIds()).toHaveLength(2 * kFeedDrawStep);
    draw("a", room("a", 401));
    expect(drawnIds().at(-1)).toBe("a-400");

    // Another room starts again from its latest step.
    draw("b", room("b", 400));
    expect(drawnIds()).toHaveLength(kFeedDrawStep);
    expect(drawnIds().at(-1)).toBe("b-399");
  });

  it.each([
    { case: "a room shorter than a step", count: 12, height: 300, drawn: 12 },
    { case: "a list taller than a step's messages", count: 400, height: 3_900, drawn: 3 * kFeedDrawStep },
    { case: "a list taller than the whole room", count: 100, height: 10_000, drawn: 100 },
  ])("draws until the list is filled past its top: $case", ({ count, height, drawn }) => {
    listHeight = height;
    draw("a", room("a", count));
    expect(drawnIds()).toHaveLength(drawn);
    expect(drawnIds().at(-1)).toBe(`a-${count - 1}`);
  });
});
