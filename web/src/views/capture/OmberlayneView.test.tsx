import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { choose, chooseFiles, click, moduleViewProps, settle, typeText } from "../../helpers/view-events.test-support";

// The page has no canvas here: a canvas answers a picture address that names its size
// ("data:image/png;size=WxH"), and decoding such an address gives an image of that size.
const sizedUrl = (width: number, height: number) => `data:image/png;size=${width}x${height}`;
// Every drawing of the document is kept with its options (the selection frame, a shape being drawn).
const renders = vi.hoisted(() => [] as Array<Record<string, unknown>>);
vi.mock("./studio-render", async (original) => {
  const real = await original<typeof import("./studio-render")>();
  return {
    ...real,
    renderDocument: (...args: Parameters<typeof real.renderDocument>) => {
      renders.push({ ...(args[5] ?? {}) });
      real.renderDocument(...args);
    },
    loadImage: async (url: string) => {
      const [, width, height] = /size=(\d+)x(\d+)/.exec(url) ?? ["", "1", "1"];
      return { naturalWidth: Number(width), naturalHeight: Number(height) } as HTMLImageElement;
    },
  };
});

// The service: displays, captures answered per test, projects and notes; every call is kept.
let captures: Array<{ name: string; data_url: string }> = [];
const kTwoDisplays = [
  { index: 0, name: "Left", width: 1920, height: 1080 },
  { index: 1, name: "Right", width: 1280, height: 1024 },
];
let displays = kTwoDisplays;
let projects: Array<{ id: string; name: string }> = [];
const calls: Array<[string, ...unknown[]]> = [];
// While `holdSaves` is set, a save's answer waits in `heldSaves` until the test lets it go.
let holdSaves = false;
const heldSaves: Array<() => void> = [];
// The stored notes: an update replaces the attachments it sends and moves the revision on.
type StoredNote = { id: string; title: string; attachments: Array<Record<string, string>>; updated_at_ms: number };
const firstNote = (): StoredNote => ({
  id: "n1",
  title: "Meeting",
  attachments: [{ id: "old", name: "a.txt" }],
  updated_at_ms: 5,
});
let storedNotes: StoredNote[] = [firstNote()];
vi.mock("../../shell/api", () => ({
  api: {
    omberlayneDisplays: async () => displays,
    omberlayneCapture: async (options: unknown) => {
      calls.push(["capture", options]);
      return { captures };
    },
    omberlayneSave: async (options: { body: { filename: string } }) => {
      calls.push(["save", options.body.filename]);
      if (holdSaves) await new Promise<void>((resolve) => heldSaves.push(resolve));
      return {
        saved_path: `/home/me/${options.body.filename}`,
        local_uri: `local:///home/me/${options.body.filename}`,
      };
    },
    projectsList: async () => projects,
    projectsCreate: async (options: unknown) => {
      calls.push(["createProject", options]);
      return { id: "p-new", name: "Support & Tickets" };
    },
    projectsCreateTask: async (projectId: string, options: unknown) => {
      calls.push(["createTask", projectId, options]);
      return { id: "t1" };
    },
    notesList: async () => structuredClone(storedNotes),
    notesUpdate: async (id: string, options: { body: Partial<StoredNote> & { expected_updated_at_ms?: number } }) => {
      calls.push(["updateNote", id, options]);
      const note = storedNotes.find((n) => n.id === id)!;
      const { expected_updated_at_ms: expected, ...change } = options.body;
      if (expected !== undefined && expected !== note.updated_at_ms) throw new Error("stale");
      Object.assign(note, change, { updated_at_ms: note.updated_at_ms + 1 });
      return structuredClone(note);
    },
    pellinorCreate: async (options: unknown) => {
      calls.push(["pellinorCreate", options]);
      return {};
    },
    notesCreate: async (options: unknown) => {
      calls.push(["createNote", options]);
      return {};
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { default: OmberlayneView } = await import("./OmberlayneView");
const { writePsd } = await import("./psd-format");
const { forgetKeptState } = await import("../../helpers/kept-state");
const dom = mountedRoot();

const realToDataUrl = HTMLCanvasElement.prototype.toDataURL;
const realGetContext = HTMLCanvasElement.prototype.getContext;
beforeAll(() => {
  HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement) {
    return sizedUrl(this.width, this.height);
  };
  // A drawing context that draws nothing: every method is a no-op.
  const context = new Proxy({} as Record<string | symbol, unknown>, {
    get: (target, key) => (key in target ? target[key] : () => ({ width: 10 })),
    set: (target, key, value) => {
      target[key] = value;
      return true;
    },
  });
  HTMLCanvasElement.prototype.getContext = (() => context) as unknown as typeof realGetContext;
  HTMLCanvasElement.prototype.setPointerCapture = () => {};
});
afterAll(() => {
  HTMLCanvasElement.prototype.toDataURL = realToDataUrl;
  HTMLCanvasElement.prototype.getContext = realGetContext;
});

const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid=${id}]`);
const canvasSize = () => {
  const canvas = byTestId<HTMLCanvasElement>("om-canvas");
  return canvas ? [Number(canvas.dataset.width), Number(canvas.dataset.height)] : null;
};

const toast = vi.fn();
async function draw(props: Partial<ModuleViewProps> = {}, lang = "en") {
  const viewProps = moduleViewProps("omberlayne", [], { showToast: toast, ...props });
  await renderInLanguage(dom, lang, <OmberlayneView {...viewProps} />);
  await settle();
}

beforeEach(() => {
  renders.length = 0;
  captures = [{ name: "shot.png", data_url: sizedUrl(800, 600) }];
  displays = kTwoDisplays;
  projects = [];
  calls.length = 0;
  holdSaves = false;
  heldSaves.length = 0;
  storedNotes = [firstNote()];
  toast.mockClear();
  forgetKeptState();
});

describe("capturing", () => {
  it("lists the displays by name and size and sends the chosen one counted from 0", async () => {
    await draw();
    const select = byTestId<HTMLSelectElement>("om-display-select")!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Left (1920×1080)", "Right (1280×1024)"]);
    await choose(select, "2");
    await click(byTestId("om-capture-display"));
    expect(calls).toEqual([["capture", { body: { mode: "display", display_index: 1 } }]]);
    expect(canvasSize()).toEqual([800, 600]);
    expect(toast).toHaveBeenLastCalledWith("Captured: shot.png");
  });

  it("offers the first display without a made-up size when the service lists none", async () => {
    displays = [];
    await draw();
    const select = byTestId<HTMLSelectElement>("om-display-select")!;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([["1", "Display"]]);
    await click(byTestId("om-capture-display"));
    expect(calls).toEqual([["capture", { body: { mode: "display", display_index: 0 } }]]);
  });

  it("says so when the capture brings nothing, and opens no document", async () => {
    captures = [];
    await draw();
    await click(byTestId("om-capture-region"));
    expect(toast).toHaveBeenLastCalledWith("Capture cancelled.");
    expect(byTestId("om-empty")).not.toBeNull();
  });

  it("places all displays side by side: the widths summed, the tallest height", async () => {
    captures = [
      { name: "a.png", data_url: sizedUrl(100, 50) },
      { name: "b.png", data_url: sizedUrl(200, 80) },
    ];
    await draw();
    await click(byTestId("om-capture-all"));
    expect(canvasSize()).toEqual([300, 80]);
    expect(toast).toHaveBeenLastCalledWith("Captured & stitched 2 displays.");
  });

  it("appends later slices of a scrolling capture below the image", async () => {
    await draw();
    await click(byTestId("om-scroll"));
    expect(canvasSize()).toEqual([800, 600]);
    captures = [{ name: "slice.png", data_url: sizedUrl(1000, 300) }];
    await click(byTestId("om-scroll"));
    expect(canvasSize()).toEqual([1000, 900]);
    expect(toast).toHaveBeenLastCalledWith("Appended scroll slice (1000×900px)");
    expect([...dom.container.querySelectorAll("[data-testid=om-layer]")].map((l) => l.textContent)).toEqual([
      expect.stringContaining("Annotations"),
      expect.stringContaining("Scrolling Base"),
    ]);
  });

  it("acts on each quick action once, also when the view is opened again with it", async () => {
    await draw({ quickAction: { action: "capture_display", nonce: 7 } });
    await draw({ quickAction: { action: "capture_display", nonce: 7 } });
    act(() => dom.root.render(null));
    await draw({ quickAction: { action: "capture_display", nonce: 7 } });
    expect(calls).toEqual([["capture", { body: { mode: "display", display_index: 0 } }]]);
    await draw({ quickAction: { action: "capture", nonce: 8 } });
    expect(calls.at(-1)).toEqual(["capture", { body: { mode: "region", display_index: 0 } }]);
  });
});

describe("leaving the studio for another module", () => {
  const layerNames = () => [...dom.container.querySelectorAll("[data-testid=om-layer]")].map((l) => l.textContent);

  it("shows the same picture, layers and file name on coming back, with the undo steps", async () => {
    await draw();
    await click(byTestId("om-capture-display"));
    await click(byTestId("om-layer-add"));
    await typeText(byTestId<HTMLInputElement>("om-base-name")!, "bug-report");
    const before = layerNames();
    expect(before).toHaveLength(3);
    act(() => dom.root.render(null));
    await draw();
    expect(byTestId("om-empty")).toBeNull();
    expect(canvasSize()).toEqual([800, 600]);
    expect(layerNames()).toEqual(before);
    expect(byTestId<HTMLInputElement>("om-base-name")!.value).toBe("bug-report");
    await click(byTestId("om-undo"));
    expect(layerNames()).toHaveLength(2);
    expect(calls.filter(([name]) => name === "capture")).toHaveLength(1);
  });
});

describe("hand-offs", () => {
  it("files a ticket into a new support project when there is none, and opens that project", async () => {
    const openProject = vi.fn();
    await draw({ onOpenHaldervinor: openProject });
    await click(byTestId("om-capture-display"));
    await click(byTestId("om-to-ticket"));
    expect(byTestId<HTMLSelectElement>("om-ticket-project")!.textContent).toBe("+ Auto-create: Support & Tickets");
    expect(byTestId<HTMLInputElement>("om-ticket-title")!.value).toBe("shot");
    await click(byTestId("om-handoff-submit"));
    expect(calls.slice(1)).toEqual([
      ["save", "shot.png"],
      ["createProject", { body: { name: "Support & Tickets", description: "Omberlayne quick tickets" } }],
      [
        "createTask",
        "p-new",
        {
          body: {
            title: "shot",
            description: "Omberlayne capture: local:///home/me/shot.png",
            priority: "normal",
            attachments: [{ name: "shot.png", uri: "local:///home/me/shot.png", kind: "omberlayne_ticket" }],
            source_ref: "omberlayne_ticket",
          },
        },
      ],
    ]);
    expect(openProject).toHaveBeenCalledWith("p-new");
    expect(toast).toHaveBeenLastCalledWith("Ticket submitted to Haldervinor (screenshot attached)!");
    expect(byTestId("om-handoff")).toBeNull();
  });

  // A name field left empty or blank names the files after the studio's default name, not as
  // ".png" and ".psd" (files without a name, hidden on the machine).
  it.each(["", "   "])("saves under the default name when the name field holds %j", async (typed) => {
    await draw();
    await click(byTestId("om-capture-display"));
    await typeText(byTestId<HTMLInputElement>("om-base-name")!, typed);
    await click(byTestId("om-save-local"));
    const saved = calls.filter(([kind]) => kind === "save").map(([, name]) => name);
    expect(saved[0]).toMatch(/^omberlayne_\d+\.png$/);
  });

  it.each([
    ["en", ["Low", "Normal", "High", "Urgent"]],
    ["hu", ["Alacsony", "Normál", "Magas", "Sürgős"]],
  ])("names the ticket's priorities in the page's language (%s), normal chosen", async (lang, names) => {
    await draw({}, lang);
    await click(byTestId("om-capture-display"));
    await click(byTestId("om-to-ticket"));
    const priority = byTestId<HTMLSelectElement>("om-ticket-priority")!;
    expect([...priority.options].map((option) => [option.value, option.textContent])).toEqual(
      ["low", "normal", "high", "urgent"].map((value, index) => [value, names[index]]),
    );
    expect(priority.value).toBe("normal");
  });

  it("adds the picture to a chosen note's attachments", async () => {
    const open = vi.fn();
    await draw({ onOpenModule: open });
    await click(byTestId("om-capture-display"));
    await click(byTestId("om-to-note"));
    await choose(byTestId<HTMLSelectElement>("om-note-select")!, "n1");
    await click(byTestId("om-handoff-submit"));
    const update = calls.find(([name]) => name === "updateNote")!;
    expect(update[1]).toBe("n1");
    const attachments = (update[2] as { body: { attachments: Array<Record<string, string>> } }).body.attachments;
    expect(attachments).toEqual([
      { id: "old", name: "a.txt" },
      {
        id: expect.stringMatching(/^att_\d+$/),
        name: "shot.png",
        uri: "local:///home/me/shot.png",
        kind: "omberlayne",
      },
    ]);
    expect(calls.some(([name]) => name === "createNote")).toBe(false);
    expect(open).toHaveBeenCalledWith("wendolary");
  });

  it("adds each picture to the note as it is stored then, keeping the ones added since the view opened", async () => {
    await draw();
    for (let round = 0; round < 2; round++) {
      await click(byTestId("om-capture-display"));
      await click(byTestId("om-to-note"));
      await choose(byTestId<HTMLSelectElement>("om-note-select")!, "n1");
      await click(byTestId("om-handoff-submit"));
    }
    const updates = calls.filter(([name]) => name === "updateNote");
    expect(updates).toHaveLength(2);
    expect(storedNotes[0].attachments.map((a) => a.id)).toEqual([
      "old",
      expect.stringMatching(/^att_\d+$/),
      expect.stringMatching(/^att_\d+$/),
    ]);
    expect((updates[1][2] as { body: { expected_updated_at_ms: number } }).body.expected_updated_at_ms).toBe(6);
  });
});

// A PSD as this studio saves it, with one rectangle on its annotation layer.
function studioPsd(shapes: object[] = [rect]): File {
  const layers = [{ id: "shapes_1", name: "Annotations", kind: "shapes", visible: true, shapes }];
  const rgba = new Uint8ClampedArray(2 * 2 * 4);
  const bytes = writePsd({
    width: 2,
    height: 2,
    layers: [{ name: "Annotations", hidden: false, rgba }],
    composite: rgba,
    editableJson: JSON.stringify({ schema: "quendrial.omberlayne.v1", width: 2, height: 2, layers }),
  });
  // The test DOM's files cannot be read as bytes; the studio reads only these two fields.
  return { name: "marked.psd", arrayBuffer: async () => bytes.buffer } as unknown as File;
}
const rect = { id: "sh_1", tool: "rect", color: "#EF4444", size: 4, x1: 0, y1: 0, x2: 1, y2: 1 };
const openFile = (file: File) => chooseFiles(byTestId<HTMLInputElement>("om-open-file")!, [file]);

describe("exports", () => {
  it("leave the selection frame out of what is saved, while the editor shows it", async () => {
    await draw();
    await openFile(studioPsd());
    await settle();
    expect(toast).toHaveBeenLastCalledWith("Loaded editable layered PSD (1 layers)!");
    await click(byTestId("om-shape-row")!.querySelector("button"));
    expect(renders.at(-1)?.selected).toMatchObject({ tool: "rect" });
    renders.length = 0;
    await click(byTestId("om-to-clipboard"));
    expect(calls.at(-1)).toEqual([
      "pellinorCreate",
      {
        body: {
          kind: "image",
          title: "Omberlayne: marked",
          content: "local:///home/me/marked.png",
          image_data: "data:image/png;size=2x2",
          source_app: "Omberlayne",
          tags: ["omberlayne"],
        },
      },
    ]);
    expect(renders.length).toBeGreaterThan(0);
    expect(renders.every((options) => !options.selected && !options.drawing)).toBe(true);
  });
});

describe("a save clicked again while it runs", () => {
  it.each([
    ["om-save-local", "save"],
    ["om-to-clipboard", "pellinorCreate"],
  ])("%s sends its requests once", async (button, last) => {
    await draw();
    await click(byTestId("om-capture-region"));
    calls.length = 0;
    holdSaves = true;
    await click(byTestId(button));
    expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(true);
    await act(async () => byTestId(button)!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(calls).toEqual([["save", "shot.png"]]);
    holdSaves = false;
    heldSaves.splice(0).forEach((release) => release());
    await vi.waitFor(() => expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(false));
    // One picture saved, one clipboard item made (the PSD, which a page without a canvas cannot
    // build here, is not sent).
    expect(calls.filter(([name]) => name === last)).toHaveLength(1);
  });
});

describe("keys while a dialog of the studio is open", () => {
  const shapeRows = () => dom.container.querySelectorAll("[data-testid=om-shape-row]").length;
  const press = (target: Element, key: string, ctrlKey = false) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true, cancelable: true }));
    });

  it("leave the selected shape behind it alone: Delete, Ctrl+Z and Escape act on the dialog only", async () => {
    await draw();
    await openFile(studioPsd());
    await settle();
    await click(byTestId("om-shape-row")!.querySelector("button"));
    expect(renders.at(-1)?.selected).toMatchObject({ tool: "rect" });
    await click(byTestId("om-to-ticket"));
    const cancel = [...byTestId("om-handoff")!.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!;
    cancel.focus();
    press(cancel, "Delete");
    press(cancel, "z", true);
    press(byTestId("om-ticket-priority")!, "Backspace");
    press(cancel, "Escape");
    await settle();
    expect(byTestId("om-handoff")).toBeNull();
    expect(shapeRows()).toBe(1);
    expect(renders.at(-1)?.selected).toMatchObject({ tool: "rect" });
  });
});

describe("the inspector", () => {
  it("takes a typed size through values below its range, and puts an out-of-range one back on leaving", async () => {
    await draw();
    await openFile(studioPsd([{ id: "sh_2", tool: "step", color: "#EF4444", size: 4, x1: 1, y1: 1, stepRadius: 24 }]));
    await settle();
    await click(byTestId("om-shape-row")!.querySelector("button"));
    const size = () => byTestId<HTMLInputElement>("om-insp-step-size")!;
    const radius = () => (renders.at(-1)?.selected as { stepRadius?: number } | undefined)?.stepRadius;
    // "3" on the way to "30" stays as typed and changes nothing yet; "30" is taken.
    await typeText(size(), "3");
    expect([size().value, radius()]).toEqual(["3", 24]);
    await typeText(size(), "30");
    expect([size().value, radius()]).toEqual(["30", 30]);
    // A value left below the range becomes the smallest size; an emptied box changes nothing.
    await typeText(size(), "9");
    await act(async () => size().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect([size().value, radius()]).toEqual(["14", 14]);
    await typeText(size(), "");
    await act(async () => size().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect([size().value, radius()]).toEqual(["14", 14]);
    // The undo goes back one typed value at a time: 14, then 30, then the stored 24.
    await click(byTestId("om-undo"));
    expect(radius()).toBe(30);
    await click(byTestId("om-undo"));
    expect(radius()).toBe(24);
  });
});

describe("video", () => {
  it("records the shared screen in 250 ms slices, ends the recording when the view closes and offers the video on coming back", async () => {
    const trackStops = vi.fn();
    const track = { stop: trackStops, addEventListener: () => {} };
    const stream = { getTracks: () => [track], getVideoTracks: () => [track] };
    const started: number[] = [];
    class FakeRecorder {
      static isTypeSupported = (mime: string) => mime === "video/webm";
      state = "inactive";
      ondataavailable: ((event: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      constructor(
        public media: unknown,
        public options: { mimeType: string },
      ) {}
      start(slice: number) {
        started.push(slice);
        this.state = "recording";
      }
      stop() {
        this.state = "inactive";
        this.onstop?.();
      }
    }
    vi.stubGlobal("MediaRecorder", FakeRecorder);
    const realObjectUrl = URL.createObjectURL;
    URL.createObjectURL = () => "blob:video";
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getDisplayMedia: async () => stream },
    });
    try {
      await draw();
      await click(byTestId("om-record"));
      expect(started).toEqual([250]);
      expect(byTestId("om-record-stop")!.textContent).toContain("REC 0s · Stop");
      act(() => dom.root.render(null));
      expect(trackStops).toHaveBeenCalled();
      await draw();
      expect(byTestId("om-video")?.querySelector("video")?.getAttribute("src")).toBe("blob:video");
      expect(byTestId("om-record")).not.toBeNull();
    } finally {
      vi.unstubAllGlobals();
      URL.createObjectURL = realObjectUrl;
    }
  });
});

describe("on a phone", () => {
  it("offers an image, a photo and a blank canvas when empty, and starts with the layer list closed", async () => {
    await draw({ phone: true });
    expect(byTestId("om-empty-open-file")).not.toBeNull();
    expect(byTestId("om-empty-photo")).not.toBeNull();
    await click(byTestId("om-empty-blank"));
    expect(canvasSize()).toEqual([1080, 1440]);
    expect(toast).toHaveBeenLastCalledWith("Blank canvas created!");
    expect(byTestId("om-layer")).toBeNull();
    await click(byTestId("om-layers-toggle"));
    expect(dom.container.querySelectorAll("[data-testid=om-layer]")).toHaveLength(2);
  });
});
