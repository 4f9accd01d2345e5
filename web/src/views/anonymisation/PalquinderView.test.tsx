import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RequestFailure } from "../../shell/connection";
import { forgetKeptState } from "../../helpers/kept-state";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeText, byTestId as inScope, chooseFiles, click, settle } from "../../helpers/view-events.test-support";
import type { AnonimItem } from "./anonymisation-rules";
import type { FaceBox } from "./face-redaction";
import { anonimItem } from "./test-fixtures";

const item = (id: string, media_kind: string): AnonimItem => {
  const ext = media_kind === "image" ? "png" : "pdf";
  return anonimItem({
    id,
    source_path: `/docs/${id}`,
    file_name: `${id}.${ext}`,
    media_kind,
    ext,
    markdown_anonymized: `# ${id}`,
  });
};

// The service as the view sees it; each test sets what the routes answer.
let capsAnswer: () => Promise<unknown>;
let items: AnonimItem[];
// What the library's read fails with, if it fails.
let itemsRefusal: RequestFailure | null;
let processItems: AnonimItem[];
// What a run answers beside its items: its job and the contacts it found that the directory lacks.
let processExtra: Record<string, unknown>;
let detected: FaceBox[];
// The rehydration answers still held, by item id: a test releases them in the order it wants.
const rehydrations = new Map<string, () => void>();
// Items another window deleted: the service answers 404 for them.
const deletedItems = new Set<string>();
const calls: Array<[string, unknown]> = [];
vi.mock("../../shell/api", () => ({
  api: {
    anonimCapabilities: () => capsAnswer(),
    anonimJobsList: async () => [],
    anonimItemsList: async () => {
      if (itemsRefusal) throw itemsRefusal;
      return items;
    },
    anonimEntityLinks: async () => [],
    anonimScan: async (options: { body: unknown }) => {
      calls.push(["scan", options.body]);
      return { docs_count: 1, images_count: 0, videos_count: 0, total_bytes: 10, files: [] };
    },
    anonimProcess: async (options: { body: unknown }) => {
      calls.push(["process", options.body]);
      items = [...processItems, ...items];
      return { items: processItems, ...processExtra };
    },
    anonimContactsConfirm: async (options: { body: { entities: unknown[] } }) => {
      calls.push(["confirm", options.body]);
      return { created: options.body.entities.length, items_linked: 1 };
    },
    anonimItemRehydrate: (id: string) =>
      deletedItems.has(id)
        ? Promise.reject(new RequestFailure("Palquinder elem nem található.", 404))
        : new Promise((resolve) => rehydrations.set(id, () => resolve({ markdown_rehydrated: `# ${id} rehydrated` }))),
    anonimImageSaveRedacted: async (options: { body: unknown }) => {
      calls.push(["save", options.body]);
      return { redacted_image_path: "/out/face.anon.png" };
    },
  },
}));
vi.mock("../../shell/addresses", () => ({
  openSignalSocket: () => ({ close: () => {} }),
  anonimMediaPreviewUrl: async (path: string) => `http://svc/api/anonim/media-preview?path=${path}&token=t`,
}));
vi.mock("./face-redaction", () => ({
  probeLocalFaceEngine: async () => ({ engineLabel: "Test engine", warnings: [] }),
  detectFacesInImage: async () => detected,
  matchTargetPersonFaces: async (_image: unknown, found: FaceBox[]) => found,
  renderRedactedImageToPngBase64: () => "data:image/png;base64,AAAA",
}));

const loadedImages: Array<{ src: string; crossOrigin: string }> = [];
// Images "load" as soon as they get an address: the test environment decodes no pictures.
class LoadingImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  crossOrigin = "";
  naturalWidth = 0;
  naturalHeight = 0;
  set src(value: string) {
    loadedImages.push({ src: value, crossOrigin: this.crossOrigin });
    queueMicrotask(() => this.onload?.());
  }
}
vi.stubGlobal("Image", LoadingImage);
HTMLCanvasElement.prototype.getContext = (() => null) as never;

const { default: PalquinderView } = await import("./PalquinderView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const opened: string[] = [];

const byTestId = <T extends Element = HTMLElement>(id: string) => inScope<T>(dom.container, id);
const allByTestId = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];

async function mount(phone = false, extra: Record<string, unknown> = {}, lang = "en") {
  const props = {
    moduleId: "palquinder",
    onHome: () => {},
    showToast: (text: string) => toasts.push(text),
    onOpenModule: (id: string) => opened.push(id),
    ...extra,
  };
  await renderInLanguage(dom, lang, <PalquinderView {...props} phone={phone} popout={false} />);
  await settle();
}

const tick2 = (box: HTMLElement) =>
  act(() => {
    (box as HTMLInputElement).click();
  });

const tick = (id: string) =>
  act(() => {
    byTestId<HTMLInputElement>(id).click();
  });

beforeEach(() => {
  sessionStorage.clear();
  forgetKeptState();
  calls.length = 0;
  toasts.length = 0;
  opened.length = 0;
  loadedImages.length = 0;
  capsAnswer = async () => ({
    os: "linux",
    arch: "x64",
    total_ram_gb: 16,
    cpu_cores: 8,
    ollama_online: true,
    text_models: ["llama3"],
    vision_models: [],
    has_tesseract: true,
    has_ffmpeg: true,
    has_whisper_cli: false,
    warnings: [],
  });
  items = [item("a", "document"), item("b", "document")];
  itemsRefusal = null;
  processItems = [];
  processExtra = {};
  detected = [];
  rehydrations.clear();
  deletedItems.clear();
});

describe("the anonymisation run", () => {
  it("asks for a path before running", async () => {
    await mount();
    await click(byTestId("aq-run"));
    expect(calls).toEqual([]);
    expect(toasts).toEqual(["Specify a file or folder path!"]);
  });

  it("sends only the long custom terms and all three financial switches off, then opens the first item", async () => {
    processItems = [item("new", "document")];
    await mount(false, { activeLocalUri: "local:///work/in" });
    expect(byTestId<HTMLInputElement>("aq-target").value).toBe("/work/in");
    await tick("aq-switch-financial");
    await typeText(byTestId<HTMLTextAreaElement>("aq-custom-terms"), "ab, Projekt Nova\nX1");
    await click(byTestId("aq-run"));
    const [[name, body]] = calls as Array<[string, Record<string, unknown>]>;
    expect(name).toBe("process");
    expect(body).toMatchObject({
      path: "/work/in",
      text_model: "llama3",
      redact_ibans: false,
      redact_tax_ids: false,
      redact_cards: false,
      redact_names: true,
      custom_secret_terms: ["Projekt Nova"],
      sensitivity: "confidential",
    });
    expect(body).not.toHaveProperty("paths");
    expect(toasts).toEqual(["Palquinder completed: 1 files converted & anonymized!"]);
    expect(byTestId("aq-chosen").textContent).toContain("new.pdf");
  });

  // The run makes no contact the directory lacks: it lists them, and only the ones the user keeps
  // are made. Its notice that names were searched only after labels and titles is shown in the
  // page's language.
  it("asks before it makes the contacts a run found, and shows the run's notices", async () => {
    processItems = [item("offer", "document")];
    const anna = {
      name: "Kovács Anna",
      title: "",
      company: "Példa Kft.",
      email: "anna@pelda.hu",
      phone: "",
      address: "",
      website: "",
    };
    const peter = { ...anna, name: "", company: "", email: "peter.schmidt@example.com" };
    processExtra = {
      job: {
        id: "ajob_1",
        warnings: [
          "Személynevek: a futás csak címkék és titulusok után kereste a neveket (nem fut lokális szövegmodell), a folyó szövegben álló nevek olvashatók maradhatnak.",
        ],
      },
      contacts_to_confirm: [anna, peter],
    };
    await mount(false, { activeLocalUri: "local:///work/in" });
    await click(byTestId("aq-run"));
    expect(calls[0][1]).toMatchObject({ sync_to_contacts: true, confirm_new_contacts: true });
    expect(allByTestId("aq-run-warning").map((node) => node.textContent)).toEqual([
      "Personal names: names were searched only after labels and titles (no local text model is running); names in running text may stay readable.",
    ]);
    expect(allByTestId("aq-proposal").map((node) => node.textContent)).toEqual([
      "Kovács Anna · Példa Kft. · anna@pelda.hu",
      "peter.schmidt@example.com",
    ]);
    expect(calls.map(([name]) => name)).toEqual(["process"]);
    await tick2(allByTestId("aq-proposal-keep")[1]);
    expect(byTestId("aq-proposals-create").textContent).toBe("Create (1)");
    await click(byTestId("aq-proposals-create"));
    expect(calls[1]).toEqual(["confirm", { job_id: "ajob_1", entities: [anna] }]);
    expect(byTestId("aq-proposals-dialog")).toBeNull();
    expect(toasts).toContain("1 contacts created.");
  });

  it("makes no contact when the user cancels the list", async () => {
    processItems = [item("offer", "document")];
    processExtra = {
      job: { id: "ajob_2", warnings: [] },
      contacts_to_confirm: [{ name: "X Y", title: "", company: "", email: "", phone: "", address: "", website: "" }],
    };
    await mount(false, { activeLocalUri: "local:///work/in" });
    await click(byTestId("aq-run"));
    expect(byTestId("aq-run-warnings")).toBeNull();
    await click(byTestId("aq-proposals-cancel"));
    expect(byTestId("aq-proposals-dialog")).toBeNull();
    expect(calls.map(([name]) => name)).toEqual(["process"]);
  });

  it("pre-scans the handed-over target", async () => {
    await mount(false, { moduleHandOver: { uri: "local:///work/report.pdf" } });
    expect(calls).toEqual([["scan", { path: "/work/report.pdf", include_subfolders: true }]]);
  });

  it("shows no capability cards and only the built-in choices when the capabilities fail", async () => {
    capsAnswer = async () => {
      throw new Error("down");
    };
    await mount();
    expect(byTestId("aq-caps").querySelector(".aq-card")).toBeNull();
    expect([...byTestId<HTMLSelectElement>("aq-text-model").options].map((option) => option.value)).toEqual([""]);
  });
});

describe("the library", () => {
  it("on a phone gives way to the chosen item and returns to the list with the back button", async () => {
    await mount(true);
    await click(byTestId("aq-tab-library"));
    expect(byTestId("aq-chosen")).toBeNull();
    await click(allByTestId("aq-item")[1]);
    expect(byTestId("aq-items")).toBeNull();
    expect(byTestId("aq-chosen").textContent).toContain("b.pdf");
    await click(byTestId("aq-back"));
    expect(allByTestId("aq-item")).toHaveLength(2);
    expect(byTestId("aq-chosen")).toBeNull();
  });

  it("says why a library that could not be read is not shown, not that it is empty, and reads it again on Retry", async () => {
    itemsRefusal = new RequestFailure("Unauthorized", 401);
    await mount();
    await click(byTestId("aq-tab-library"));
    expect(byTestId("aq-items-failed").textContent).toContain("Unauthorized");
    expect(byTestId("aq-items").textContent).not.toContain("No anonymized items indexed yet");
    itemsRefusal = null;
    await click(byTestId("aq-items-failed-retry"));
    await settle();
    expect(byTestId("aq-items-failed")).toBeNull();
    expect(allByTestId("aq-item")).toHaveLength(2);
  });

  it("outside a phone shows the first item beside the list", async () => {
    await mount();
    await click(byTestId("aq-tab-library"));
    expect(allByTestId("aq-item")).toHaveLength(2);
    expect(byTestId("aq-chosen").textContent).toContain("a.pdf");
  });

  it("offers each item as a button, which Tab reaches, marking the chosen one", async () => {
    await mount();
    await click(byTestId("aq-tab-library"));
    const [first, second] = allByTestId("aq-item") as HTMLButtonElement[];
    expect([first.tagName, first.type, first.getAttribute("aria-current")]).toEqual(["BUTTON", "button", "true"]);
    await click(second);
    expect(byTestId("aq-chosen").textContent).toContain("b.pdf");
    expect((allByTestId("aq-item")[1] as HTMLButtonElement).getAttribute("aria-current")).toBe("true");
  });

  it.each([
    ["en", ["All", "Documents", "Images", "Videos"]],
    ["hu", ["Mind", "Dokumentumok", "Képek", "Videók"]],
  ])("names the media filter's choices in the page's language (%s)", async (lang, names) => {
    await mount(false, {}, lang);
    await click(byTestId("aq-tab-library"));
    const filter = byTestId<HTMLSelectElement>("aq-media");
    expect([...filter.options].map((option) => [option.value, option.textContent])).toEqual(
      ["all", "document", "image", "video"].map((value, index) => [value, names[index]]),
    );
  });

  it("never shows an item's rehydrated text under the item chosen while it was asked for", async () => {
    await mount();
    await click(byTestId("aq-tab-library"));
    await click(byTestId("aq-rehydrate"));
    await click(allByTestId("aq-item")[1]);
    await act(async () => rehydrations.get("a")!());
    await settle();
    expect(byTestId("aq-chosen").textContent).toContain("b.pdf");
    expect(byTestId("aq-markdown").textContent).toBe("b");
    expect(byTestId("aq-rehydrate").textContent).toContain("Rehydrate");
    // The chosen item's own answer shows.
    await click(byTestId("aq-rehydrate"));
    await act(async () => rehydrations.get("b")!());
    await settle();
    expect(byTestId("aq-markdown").textContent).toBe("b rehydrated");
  });

  it("says an item deleted in another window is gone when it is rehydrated, and lists the library afresh", async () => {
    await mount();
    await click(byTestId("aq-tab-library"));
    deletedItems.add("a");
    items = items.filter((known) => known.id !== "a");
    await click(byTestId("aq-rehydrate"));
    await settle();
    expect(toasts).toEqual(["This record no longer exists: it was deleted in the meantime."]);
    expect(allByTestId("aq-item")).toHaveLength(1);
    expect(byTestId("aq-chosen").textContent).toContain("b.pdf");
  });

  it("opens the knowledge base and the contacts module", async () => {
    await mount();
    await click(byTestId("aq-tab-library"));
    await click(byTestId("aq-open-knowledge"));
    await click(byTestId("aq-tab-contacts"));
    await click(byTestId("aq-open-contacts"));
    expect(opened).toEqual(["ysmerwood", "benthalursia"]);
  });
});

describe("the face pixelator", () => {
  const box: FaceBox = { id: "f1", x: 100, y: 100, w: 50, h: 50, confidence: 0.9, selected: true, source: "native" };

  async function loadLocalPhoto() {
    await mount();
    await click(byTestId("aq-tab-faces"));
    await chooseFiles(byTestId<HTMLInputElement>("aq-photo-file"), [
      new File(["x"], "team.jpg", { type: "image/jpeg" }),
    ]);
    await vi.waitFor(() => expect(byTestId("aq-canvas")).not.toBeNull());
    await settle();
    const canvas = byTestId<HTMLCanvasElement>("aq-canvas");
    canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 640, height: 480 }) as DOMRect;
    return canvas;
  }
  // jsdom has no pointer events: Preact then listens for the handler's name as written
  // ("PointerDown"), and a mouse event of that type carries the position.
  const drag = (canvas: HTMLCanvasElement, from: [number, number], to: [number, number]) =>
    act(() => {
      canvas.dispatchEvent(new MouseEvent("PointerDown", { bubbles: true, clientX: from[0], clientY: from[1] }));
      canvas.dispatchEvent(new MouseEvent("PointerUp", { bubbles: true, clientX: to[0], clientY: to[1] }));
    });

  it("tells when no face was found, ignores an 11 × 30 drag and adds a box for a 20 × 20 one", async () => {
    const canvas = await loadLocalPhoto();
    expect(toasts).toEqual(["No faces auto-detected — drag a rectangle on the photo manually!"]);
    drag(canvas, [10, 10], [21, 40]);
    expect(canvas.dataset.faces).toBe("0");
    drag(canvas, [10, 10], [30, 30]);
    expect(canvas.dataset.faces).toBe("1");
    expect(canvas.dataset.selected).toBe("1");
    drag(canvas, [15, 15], [17, 16]);
    expect(canvas.dataset.selected).toBe("0");
  });

  it("draws the photo again on the canvas of the faces tab shown after another tab", async () => {
    await loadLocalPhoto();
    expect(byTestId<HTMLCanvasElement>("aq-canvas").width).toBe(640);
    await click(byTestId("aq-tab-library"));
    await click(byTestId("aq-tab-faces"));
    expect(byTestId<HTMLCanvasElement>("aq-canvas").width).toBe(640);
  });

  it("finds the photo with the boxes drawn on it, and the run's options, again after another module was shown", async () => {
    const canvas = await loadLocalPhoto();
    drag(canvas, [10, 10], [30, 30]);
    await click(byTestId("aq-tab-scan"));
    await typeText(byTestId<HTMLTextAreaElement>("aq-custom-terms"), "Projekt Nova");
    await act(async () => dom.root.render(<></>));
    await mount();
    expect(byTestId<HTMLTextAreaElement>("aq-custom-terms").value).toBe("Projekt Nova");
    await click(byTestId("aq-tab-faces"));
    expect(byTestId<HTMLCanvasElement>("aq-canvas").dataset.faces).toBe("1");
    expect(byTestId<HTMLCanvasElement>("aq-canvas").width).toBe(640);
  });

  it("saves a local photo without an item id, under the file's name, and shows where", async () => {
    detected = [box, { ...box, id: "f2", x: 300, selected: false }];
    await loadLocalPhoto();
    await click(byTestId("aq-save-redacted"));
    expect(calls).toEqual([
      [
        "save",
        {
          source_path: "team.jpg",
          image_base64_png: "data:image/png;base64,AAAA",
          face_count: 2,
          faces_redacted_count: 1,
          face_mode: "all_faces",
        },
      ],
    ]);
    expect(byTestId("aq-saved").textContent).toContain("/out/face.anon.png");
    expect(toasts).toContain("Redacted EXIF-free photo saved: /out/face.anon.png");
  });

  it("opens a library photo from its preview address, shows its last redacted copy and saves it for the item", async () => {
    items = [
      anonimItem({
        id: "img1",
        media_kind: "image",
        ext: "png",
        file_name: "team.png",
        source_path: "/p/team.png",
        redacted_image_path: "/p/anonim_images/team.anon.png",
      }),
    ];
    detected = [box];
    await mount();
    await click(byTestId("aq-tab-library"));
    await click(byTestId("aq-open-faces"));
    await vi.waitFor(() => expect(byTestId("aq-canvas")).not.toBeNull());
    expect(loadedImages).toEqual([
      { src: "http://svc/api/anonim/media-preview?path=/p/team.png&token=t", crossOrigin: "anonymous" },
    ]);
    expect(byTestId("aq-saved").textContent).toContain("/p/anonim_images/team.anon.png");
    await click(byTestId("aq-save-redacted"));
    expect(calls.at(-1)).toEqual([
      "save",
      expect.objectContaining({ item_id: "img1", source_path: "/p/team.png", face_count: 1, faces_redacted_count: 1 }),
    ]);
  });
});
