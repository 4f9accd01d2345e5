import { describe, expect, it } from "vitest";
import { buildPdf } from "./pdf-writer";
import { PsdError, readPsd, writePsd } from "./psd-format";
import {
  addShape,
  baseNameOf,
  freshHistory,
  hitTest,
  imageLayers,
  kEditableSchema,
  parseEditable,
  pdfSlices,
  pushHistory,
  redo,
  reorderShape,
  shapeLabel,
  undo,
  type Layer,
  type Shape,
} from "./studio-document";
import { renderDocument } from "./studio-render";

const measure = (text: string, size: number) => text.length * size * 0.5;

describe("history", () => {
  it("keeps only the last 30 undo steps and redoes what was undone", () => {
    let history = freshHistory([]);
    for (let i = 1; i <= 31; i++) {
      history = pushHistory(history, [{ id: `l${i}`, name: "", kind: "shapes", visible: true, shapes: [] }]);
    }
    expect(history.past).toHaveLength(30);
    let steps = 0;
    while (history.past.length > 0) {
      history = undo(history);
      steps += 1;
    }
    expect(steps).toBe(30);
    // The oldest state (the empty document) fell out; the earliest reachable is edit 1.
    expect(history.present[0].id).toBe("l1");
    history = redo(history);
    expect(history.present[0].id).toBe("l2");
    // A new edit drops what could still be redone.
    history = pushHistory(history, []);
    expect(history.future).toHaveLength(0);
  });
});

describe("shapes", () => {
  const arrow: Shape = { id: "a", tool: "arrow", color: "#EF4444", size: 4, x1: 10, y1: 10, x2: 100, y2: 60 };
  const text: Shape = { id: "t", tool: "text", color: "#000", size: 4, x1: 200, y1: 200, text: "Hi", fontSize: 20 };

  it("hits the topmost shape of a visible annotation layer only", () => {
    const layers: Layer[] = [
      { id: "low", name: "", kind: "shapes", visible: true, shapes: [arrow] },
      { id: "high", name: "", kind: "shapes", visible: true, shapes: [{ ...arrow, id: "b" }] },
    ];
    expect(hitTest(layers, { x: 50, y: 30 }, measure)).toEqual({ layerId: "high", shapeId: "b" });
    layers[1].visible = false;
    expect(hitTest(layers, { x: 50, y: 30 }, measure)).toEqual({ layerId: "low", shapeId: "a" });
    // A text's box reaches from one font size above its baseline.
    layers[0].shapes.push(text);
    expect(hitTest(layers, { x: 205, y: 185 }, measure)?.shapeId).toBe("t");
    expect(hitTest(layers, { x: 500, y: 500 }, measure)).toBeNull();
  });

  it("puts a shape into a new annotation layer when the active one is a picture", () => {
    const layers = imageLayers("data:image/png;base64,", true);
    const onRaster = addShape(layers, "bg_raster", arrow, true, 77);
    expect(onRaster.activeLayerId).toBe("shapes_77");
    expect(onRaster.layers).toHaveLength(3);
    expect(onRaster.layers[2].name).toBe("Annotation Layer");
    const onShapes = addShape(layers, "shapes_1", arrow, true);
    expect(onShapes.layers[1].shapes).toEqual([arrow]);
  });

  it("swaps a shape with its neighbour and leaves the ends alone", () => {
    const layers: Layer[] = [{ id: "l", name: "", kind: "shapes", visible: true, shapes: [arrow, text] }];
    expect(reorderShape(layers, "l", "a", 1)[0].shapes.map((s) => s.id)).toEqual(["t", "a"]);
    expect(reorderShape(layers, "l", "t", 1)[0].shapes.map((s) => s.id)).toEqual(["a", "t"]);
  });

  it.each([
    [{ tool: "arrow" }, "Arrow", "Nyíl"],
    [{ tool: "blur" }, "Blur", "Takarás"],
    [{ tool: "highlighter" }, "Highlighter", "Kiemelő"],
    [{ tool: "step", stepNumber: 3 }, "#3 · Step", "#3 · Lépés"],
    [{ tool: "text", text: "Look here" }, "Look here", "Look here"],
    [{ tool: "text", text: "" }, "Text", "Szöveg"],
    [{ tool: "laser" }, "laser", "laser"],
  ])("lists a shape %j by its tool's name in the page's language", (fields, english, hungarian) => {
    const shape = { id: "sh_1", color: "#EF4444", size: 4, ...fields } as Shape;
    expect([shapeLabel(shape, true), shapeLabel(shape, false)]).toEqual([english, hungarian]);
  });

  it("names files without their extension", () => {
    expect(baseNameOf("omberlayne_1_d1.jpg")).toBe("omberlayne_1_d1");
    expect(baseNameOf("  ", 5)).toBe("omberlayne_5");
    expect(baseNameOf("archive.tar.gz")).toBe("archive.tar");
  });
});

describe("pdf", () => {
  it("slices a 1000 x 3000 canvas into pages of 1414, 1414 and 172 pixels", () => {
    expect(pdfSlices(1000, 3000).map((s) => s.height)).toEqual([1414, 1414, 172]);
    expect(pdfSlices(100, 100).map((s) => s.height)).toEqual([100]);
  });

  it("writes cross-reference offsets that point at their objects", () => {
    const jpeg = Uint8Array.of(0xff, 0xd8, 0xff, 0xd9);
    const bytes = buildPdf([
      { jpeg, width: 1000, height: 1414 },
      { jpeg, width: 1000, height: 172 },
    ]);
    const text = new TextDecoder("latin1").decode(bytes);
    expect(text.startsWith("%PDF-1.4\n")).toBe(true);
    const start = Number(/startxref\n(\d+)/.exec(text)![1]);
    expect(text.slice(start, start + 4)).toBe("xref");
    const entries = text
      .slice(start)
      .split("\n")
      .slice(3, 3 + 8);
    entries.forEach((entry, i) => {
      const offset = Number(entry.slice(0, 10));
      expect(text.slice(offset, offset + `${i + 1} 0 obj`.length)).toBe(`${i + 1} 0 obj`);
    });
    expect(text).toContain("/Count 2");
    // The short last page is 100 points high at least (172/1000 x 595.28 = 102.39).
    expect(text).toContain("/MediaBox [0 0 595.28 102.39]");
  });
});

describe("psd", () => {
  const width = 3;
  const height = 2;
  const pixels = width * height;
  const solid = (r: number, g: number, b: number, a: number) => {
    const rgba = new Uint8ClampedArray(pixels * 4);
    for (let i = 0; i < pixels; i++) rgba.set([r, g, b, a], i * 4);
    return rgba;
  };

  it("reads back the editable layers and the composite it wrote", () => {
    const editable = JSON.stringify({ schema: kEditableSchema, width, height, layers: imageLayers("x", true) });
    const bytes = writePsd({
      width,
      height,
      layers: [
        { name: "Screenshot", hidden: false, rgba: solid(10, 20, 30, 255) },
        { name: "Annotations", hidden: true, rgba: solid(0, 0, 0, 0) },
      ],
      composite: solid(10, 20, 30, 255),
      editableJson: editable,
    });
    const read = readPsd(bytes, true);
    expect([read.width, read.height, read.channels, read.depth]).toEqual([3, 2, 4, 8]);
    expect(parseEditable(read.editableJson!)?.layers.map((l) => l.id)).toEqual(["bg_raster", "shapes_1"]);
    expect(Array.from(read.composite!.subarray(0, 8))).toEqual([10, 20, 30, 255, 10, 20, 30, 255]);
    // The hidden layer's record carries the hidden flag (2) after the blend mode and opacity.
    const text = new TextDecoder("latin1").decode(bytes);
    const second = text.indexOf("8BIMnorm", text.indexOf("8BIMnorm") + 1);
    expect(bytes[second + 8 + 2]).toBe(2);
  });

  it.each([
    [Uint8Array.of(1, 2, 3), "Invalid PSD file (header too short)."],
    [new Uint8Array(40), "Not an Adobe Photoshop (.psd) file format."],
  ])("refuses a file that is not a PSD", (bytes, message) => {
    expect(() => readPsd(bytes, true)).toThrow(PsdError);
    expect(() => readPsd(bytes, true)).toThrow(message);
  });

  // The layers of an opened file are outside input: a picture named by address would be fetched
  // as soon as the layer is drawn (a beacon to whoever wrote the file, a request to the service).
  it("keeps only the pictures an opened file carries itself", () => {
    const pictures = [
      ["data:image/png;base64,iVBORw0KGgo=", true],
      ["DATA:image/jpeg;base64,/9j/4AAQ", true],
      ["https://tracker.example/opened.png", false],
      ["http://127.0.0.1:4173/api/settings", false],
      ["//tracker.example/p.png", false],
      ["blob:https://tracker.example/1", false],
      ["javascript:alert(1)", false],
    ] as const;
    const editable = parseEditable(
      JSON.stringify({
        schema: kEditableSchema,
        width,
        height,
        layers: pictures.map(([url], i) => ({
          id: `bg_${i}`,
          name: "Picture",
          kind: "raster",
          visible: true,
          imageDataUrl: url,
          shapes: [],
        })),
      }),
    );
    expect(editable?.layers.map((l) => l.id)).toEqual(pictures.map((_, i) => `bg_${i}`));
    expect(editable?.layers.map((l) => l.imageDataUrl)).toEqual(
      pictures.map(([url, kept]) => (kept ? url : undefined)),
    );
  });

  it("opens what it can of a damaged layer list, and the studio draws it", () => {
    const editable = parseEditable(
      JSON.stringify({
        schema: kEditableSchema,
        width,
        height,
        layers: [
          null,
          7,
          { id: "odd", kind: "video", shapes: [] },
          { id: "no_shapes", name: "A", kind: "shapes", visible: true, shapes: null },
          {
            id: "marks",
            name: "B",
            kind: "shapes",
            visible: true,
            shapes: [
              null,
              { id: "p1", tool: "pen", color: "#000", size: 4, points: 5 },
              { id: "p2", tool: "pen", color: "#000", size: 4, points: [null] },
              { id: "r1", tool: "rect", color: "#000", size: 4, x1: 1, y1: 1, x2: 2, y2: 2 },
            ],
          },
        ],
      }),
    );
    expect(editable?.layers.map((l) => [l.id, l.shapes.map((s) => s.id)])).toEqual([
      ["no_shapes", []],
      ["marks", ["r1"]],
    ]);
    const ctx = new Proxy({}, { get: (_, key) => (key === "measureText" ? () => ({ width: 1 }) : () => undefined) });
    expect(() =>
      renderDocument(ctx as CanvasRenderingContext2D, width, height, editable!.layers, () => undefined),
    ).not.toThrow();
    expect(hitTest(editable!.layers, { x: 1, y: 1 }, measure)?.shapeId).toBe("r1");
  });

  it("opens a PSD without the studio's data as a single image", () => {
    const bytes = writePsd({ width, height, layers: [], composite: solid(1, 2, 3, 4) });
    const read = readPsd(bytes, true);
    expect(read.editableJson).toBeNull();
    expect(Array.from(read.composite!.subarray(0, 4))).toEqual([1, 2, 3, 4]);
  });
});
