import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { lazyPart } from "./lazy-part";
import { failingLoader, showLazy } from "./lazy-load.test-support";

const reachability = vi.hoisted(() => ({ listeners: new Set<(reachable: boolean) => void>() }));
vi.mock("./connection", () => ({
  onReachability: (listener: (reachable: boolean) => void) => {
    reachability.listeners.add(listener);
    return () => reachability.listeners.delete(listener);
  },
}));

const dom = mountedRoot();
const Part = ({ word }: { word: string }) => <b>{word}</b>;

const loader = (failures: number) => failingLoader(Part, failures);
const show = (element: React.ReactElement | null) => showLazy(dom, element);

describe("a lazily fetched part of the frame", () => {
  it("shows the part once its script is in", async () => {
    const Lazy = lazyPart(loader(0));
    await show(<Lazy word="ready" />);
    expect(dom.container.textContent).toBe("ready");
  });

  it("leaves itself out when its script cannot be fetched, and fetches again when shown anew", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const load = loader(1);
    const Lazy = lazyPart(load, () => <i>loading</i>);
    await show(<Lazy word="later" />);
    expect(dom.container.textContent).toBe("");
    await show(null);
    await show(<Lazy word="later" />);
    expect(load).toHaveBeenCalledTimes(2);
    expect(dom.container.textContent).toBe("later");
  });

  it("fetches again when the service answers again", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const load = loader(1);
    const Lazy = lazyPart(load);
    await show(<Lazy word="back" />);
    expect(dom.container.textContent).toBe("");
    await act(async () => reachability.listeners.forEach((listener) => listener(true)));
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(2);
    expect(dom.container.textContent).toBe("back");
  });
});
