import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { lazyDialog } from "./lazy-dialog";
import { failingLoader, showLazy } from "./lazy-load.test-support";

const toast = vi.hoisted(() => vi.fn());
vi.mock("./Toast", () => ({ useToast: () => toast }));
vi.mock("./connection", () => ({
  onReachability: () => () => {},
  unreachableText: () => "The local service cannot be reached.",
}));

const dom = mountedRoot();
const Dialog = ({ word }: { word: string; onClose: () => void }) => <b>{word}</b>;

const loader = (failures: number) => failingLoader(Dialog, failures);
const show = (element: React.ReactElement | null) => showLazy(dom, element);

describe("a dialog fetched when it first opens", () => {
  it("shows the dialog once its script is in, without a notice", async () => {
    toast.mockClear();
    const onClose = vi.fn();
    const Lazy = lazyDialog(loader(0));
    await show(<Lazy word="ready" onClose={onClose} />);
    expect(dom.container.textContent).toBe("ready");
    expect(onClose).not.toHaveBeenCalled();
    expect(toast).not.toHaveBeenCalled();
  });

  it("closes again with the unreachable notice when its script cannot be fetched, and opens on the next try", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    toast.mockClear();
    const onClose = vi.fn();
    const load = loader(1);
    const Lazy = lazyDialog(load);
    await show(<Lazy word="later" onClose={onClose} />);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith("The local service cannot be reached.");
    await show(null);
    await show(<Lazy word="later" onClose={onClose} />);
    expect(load).toHaveBeenCalledTimes(2);
    expect(dom.container.textContent).toBe("later");
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
