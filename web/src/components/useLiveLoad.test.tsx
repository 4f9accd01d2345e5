import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useLiveLoad } from "./useLiveLoad";
import { deferred } from "../helpers/deferred.test-support";

const dom = mountedRoot();

/** Shows the answer for `topic`; `ask` hands out the request for each topic. */
function Answer(props: {
  topic: string;
  ask: (topic: string) => Promise<string> | null;
  onFailure?: (failure: unknown) => void;
}) {
  const [text, setText] = useState("none");
  useLiveLoad(props.topic, () => props.ask(props.topic), setText, props.onFailure);
  return <span data-testid="answer">{text}</span>;
}

const shown = () => dom.container.querySelector("[data-testid=answer]")!.textContent;

describe("useLiveLoad", () => {
  it("keeps the answer of the latest question when an earlier one answers last", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const ask = vi.fn((topic: string) => (topic === "a" ? first.promise : second.promise));
    act(() => dom.root.render(<Answer topic="a" ask={ask} />));
    act(() => dom.root.render(<Answer topic="b" ask={ask} />));
    await act(async () => second.resolve("answer b"));
    await act(async () => first.resolve("answer a"));
    expect(shown()).toBe("answer b");
    expect(ask).toHaveBeenCalledTimes(2);
  });

  it("asks once per key, not on every render", async () => {
    const ask = vi.fn(() => Promise.resolve("x"));
    act(() => dom.root.render(<Answer topic="a" ask={ask} />));
    act(() => dom.root.render(<Answer topic="a" ask={ask} />));
    await act(async () => undefined);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(shown()).toBe("x");
  });

  it("asks nothing when load gives null, and tells a failure only of the latest question", async () => {
    const failing = deferred<string>();
    const onFailure = vi.fn();
    act(() => dom.root.render(<Answer topic="a" ask={() => failing.promise} onFailure={onFailure} />));
    act(() => dom.root.render(<Answer topic="b" ask={() => null} onFailure={onFailure} />));
    await act(async () => failing.reject(new Error("gone")));
    expect(onFailure).not.toHaveBeenCalled();
    expect(shown()).toBe("none");
    const later = deferred<string>();
    act(() => dom.root.render(<Answer topic="c" ask={() => later.promise} onFailure={onFailure} />));
    await act(async () => later.reject(new Error("refused")));
    expect(onFailure).toHaveBeenCalledWith(new Error("refused"));
  });
});
