import { describe, expect, it, vi } from "vitest";

// A stand-in pdf.js: each render is a task the test finishes or that a cancel ends.
interface FakeTask {
  page: number;
  cancelled: boolean;
  finish: () => void;
  promise: Promise<void>;
  cancel: () => void;
}
const tasks: FakeTask[] = [];
const opened: string[] = [];
vi.mock("pdfjs-dist", () => ({
  GlobalWorkerOptions: {},
  getDocument: ({ url }: { url: string }) => {
    opened.push(url);
    return {
      destroy: async () => undefined,
      promise: Promise.resolve({
        numPages: 3,
        getPage: async (page: number) => ({
          getViewport: () => ({ width: 300, height: 400 }),
          render: () => {
            let finish = () => {};
            let fail: (error: Error) => void = () => {};
            const task: FakeTask = {
              page,
              cancelled: false,
              finish: () => finish(),
              promise: new Promise<void>((resolve, reject) => {
                finish = resolve;
                fail = reject;
              }),
              cancel: () => {
                task.cancelled = true;
                const error = new Error("cancelled");
                error.name = "RenderingCancelledException";
                fail(error);
              },
            };
            tasks.push(task);
            return task;
          },
        }),
      }),
    };
  },
}));
vi.mock("pdfjs-dist/build/pdf.worker.min.mjs?url", () => ({ default: "" }));

import { newRenderSlot, renderIntoSlot } from "./PdfPage";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the render slot of a canvas", () => {
  it("cancels a running render for a newer request; only the newest paints and answers", async () => {
    const slot = newRenderSlot();
    const canvas = document.createElement("canvas");
    const first = renderIntoSlot(slot, canvas, "http://x/pdf?token=a", 0);
    await settle();
    expect(tasks.map((t) => t.page)).toEqual([1]);
    const second = renderIntoSlot(slot, canvas, "http://x/pdf?token=a", 1);
    const third = renderIntoSlot(slot, canvas, "http://x/pdf?token=a", 7);
    await expect(first).rejects.toMatchObject({ name: "RenderingCancelledException" });
    await settle();
    expect(tasks[0].cancelled).toBe(true);
    // The second request saw a newer one arrive while it waited and stopped before rendering.
    expect(await second).toBeNull();
    expect(tasks.map((t) => t.page)).toEqual([1, 3]);
    tasks[1].finish();
    expect(await third).toBe(3);
    expect([canvas.width, canvas.height]).toEqual([300, 400]);
    // Each document is read afresh: the address carries the time.
    expect(opened.every((url) => /[?&]t=\d+$/.test(url) && url.includes("token=a&t="))).toBe(true);
  });
});
