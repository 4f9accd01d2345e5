// The annotation studio's document: layers of raster images and shapes, the 30-step undo
// history, shape bounds and hit testing, and the edits the inspector and the layer panel make.
// Everything here is plain data so that the canvas code only draws what these functions decide.

export type ShapeTool = "arrow" | "rect" | "ellipse" | "pen" | "highlighter" | "text" | "blur" | "step";
export type Tool = ShapeTool | "select";

export interface Point {
  x: number;
  y: number;
}

export interface Shape {
  id: string;
  tool: ShapeTool;
  color: string;
  size: number;
  points?: Point[];
  x1?: number;
  y1?: number;
  x2?: number;
  y2?: number;
  text?: string;
  fontSize?: number;
  stepRadius?: number;
  stepNumber?: number;
}

export interface Layer {
  id: string;
  name: string;
  kind: "raster" | "shapes";
  visible: boolean;
  imageDataUrl?: string;
  shapes: Shape[];
}

export interface History {
  past: Layer[][];
  present: Layer[];
  future: Layer[][];
}

export const kHistoryLimit = 30;
export const kEditableSchema = "quendrial.omberlayne.v1";
export const kPalette = ["#EF4444", "#2563EB", "#10B981", "#F59E0B", "#7C3AED", "#0F172A", "#FFFFFF"];
export const kTools: Tool[] = ["select", "arrow", "rect", "ellipse", "pen", "highlighter", "text", "blur", "step"];
/** Each tool's Hungarian and English name: its button, and the shapes it drew in the layer list. */
export const kToolNames: Record<Tool, readonly [string, string]> = {
  select: ["Kijelölés", "Select"],
  arrow: ["Nyíl", "Arrow"],
  rect: ["Téglalap", "Rectangle"],
  ellipse: ["Ellipszis", "Ellipse"],
  pen: ["Toll", "Pen"],
  highlighter: ["Kiemelő", "Highlighter"],
  text: ["Szöveg", "Text"],
  blur: ["Takarás", "Blur"],
  step: ["Lépés", "Step"],
};

export interface EditableLayers {
  schema: typeof kEditableSchema;
  width: number;
  height: number;
  layers: Layer[];
}

export function freshHistory(layers: Layer[]): History {
  return { past: [], present: layers, future: [] };
}

/** One edit: the present goes into the past (the last 30 kept) and the future is dropped. */
export function pushHistory(history: History, next: Layer[], before: Layer[] = history.present): History {
  const past = [...history.past, before].slice(-kHistoryLimit);
  return { past, present: next, future: [] };
}

export function undo(history: History): History {
  if (history.past.length === 0) return history;
  const previous = history.past[history.past.length - 1];
  return {
    past: history.past.slice(0, -1),
    present: previous,
    future: [history.present, ...history.future].slice(0, kHistoryLimit),
  };
}

export function redo(history: History): History {
  if (history.future.length === 0) return history;
  const [next, ...rest] = history.future;
  return { past: [...history.past, history.present].slice(-kHistoryLimit), present: next, future: rest };
}

/** The two layers an image opens with: the picture and an empty annotation layer. */
export function imageLayers(dataUrl: string, english: boolean, backgroundId = "bg_raster", scrolling = false): Layer[] {
  const base = scrolling ? (english ? "Scrolling Base" : "Görgetett alap") : english ? "Screenshot" : "Képernyőkép";
  return [
    { id: backgroundId, name: base, kind: "raster", visible: true, imageDataUrl: dataUrl, shapes: [] },
    { id: "shapes_1", name: english ? "Annotations" : "Jelölések", kind: "shapes", visible: true, shapes: [] },
  ];
}

export function shapeId(now = Date.now(), duplicate = false): string {
  if (!duplicate) return `sh_${now}`;
  const suffix = Math.floor(Math.random() * 36 ** 3)
    .toString(36)
    .padStart(3, "0");
  return `sh_${now}_${suffix}`;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function fontSizeOf(shape: Shape): number {
  return Math.max(12, shape.fontSize ?? Math.max(16, shape.size * 4));
}

export function stepRadiusOf(shape: Shape): number {
  return Math.max(12, shape.stepRadius ?? Math.max(16, shape.size * 3.6));
}

/** The shape's box for the selection frame and for hit testing. `measure` gives a text's width. */
export function shapeBounds(shape: Shape, measure: (text: string, fontSize: number) => number): Bounds {
  const a = Math.max(8, shape.size);
  if (shape.tool === "pen" || shape.tool === "highlighter") {
    const points = shape.points ?? [];
    if (points.length === 0) return { x: 0, y: 0, width: 24, height: 24 };
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    const x = Math.min(...xs) - a;
    const y = Math.min(...ys) - a;
    return {
      x,
      y,
      width: Math.max(24, Math.max(...xs) + a - x),
      height: Math.max(24, Math.max(...ys) + a - y),
    };
  }
  const x1 = shape.x1 ?? 0;
  const y1 = shape.y1 ?? 0;
  if (shape.tool === "step") {
    const r = stepRadiusOf(shape);
    return { x: x1 - r, y: y1 - r, width: 2 * r, height: 2 * r };
  }
  if (shape.tool === "text") {
    const size = fontSizeOf(shape);
    return {
      x: x1 - 4,
      y: y1 - size,
      width: Math.max(24, measure(shape.text ?? "", size)) + 8,
      height: size * 1.25,
    };
  }
  const x2 = shape.x2 ?? x1;
  const y2 = shape.y2 ?? y1;
  const left = Math.min(x1, x2) - a / 2;
  const top = Math.min(y1, y2) - a / 2;
  return {
    x: left,
    y: top,
    width: Math.max(20, Math.abs(x2 - x1) + a),
    height: Math.max(20, Math.abs(y2 - y1) + a),
  };
}

/** The topmost shape under the point: visible annotation layers from the top, shapes from the last. */
export function hitTest(
  layers: Layer[],
  point: Point,
  measure: (text: string, fontSize: number) => number,
): { layerId: string; shapeId: string } | null {
  for (let l = layers.length - 1; l >= 0; l--) {
    const layer = layers[l];
    if (!layer.visible || layer.kind !== "shapes") continue;
    for (let s = layer.shapes.length - 1; s >= 0; s--) {
      const box = shapeBounds(layer.shapes[s], measure);
      if (
        point.x >= box.x - 8 &&
        point.x <= box.x + box.width + 8 &&
        point.y >= box.y - 8 &&
        point.y <= box.y + box.height + 8
      ) {
        return { layerId: layer.id, shapeId: layer.shapes[s].id };
      }
    }
  }
  return null;
}

export function moveShape(shape: Shape, dx: number, dy: number): Shape {
  if (shape.points) return { ...shape, points: shape.points.map((p) => ({ x: p.x + dx, y: p.y + dy })) };
  const moved: Shape = { ...shape, x1: (shape.x1 ?? 0) + dx, y1: (shape.y1 ?? 0) + dy };
  if (shape.x2 !== undefined) moved.x2 = shape.x2 + dx;
  if (shape.y2 !== undefined) moved.y2 = shape.y2 + dy;
  return moved;
}

/** Adds a shape to the active layer when that is an annotation layer, else to a new one. */
export function addShape(
  layers: Layer[],
  activeLayerId: string,
  shape: Shape,
  english: boolean,
  now = Date.now(),
): { layers: Layer[]; activeLayerId: string } {
  const active = layers.find((layer) => layer.id === activeLayerId);
  if (active && active.kind === "shapes") {
    return {
      layers: layers.map((layer) => (layer.id === active.id ? { ...layer, shapes: [...layer.shapes, shape] } : layer)),
      activeLayerId,
    };
  }
  const id = `shapes_${now}`;
  const fresh: Layer = {
    id,
    name: english ? "Annotation Layer" : "Jelölés réteg",
    kind: "shapes",
    visible: true,
    shapes: [shape],
  };
  return { layers: [...layers, fresh], activeLayerId: id };
}

export function updateShape(layers: Layer[], layerId: string, id: string, change: (shape: Shape) => Shape): Layer[] {
  return layers.map((layer) =>
    layer.id !== layerId ? layer : { ...layer, shapes: layer.shapes.map((s) => (s.id === id ? change(s) : s)) },
  );
}

export function removeShape(layers: Layer[], layerId: string, id: string): Layer[] {
  return layers.map((layer) =>
    layer.id !== layerId ? layer : { ...layer, shapes: layer.shapes.filter((s) => s.id !== id) },
  );
}

/** Bring forward (+1) or send backward (-1): swaps the shape with its neighbour in its layer. */
export function reorderShape(layers: Layer[], layerId: string, id: string, step: 1 | -1): Layer[] {
  return layers.map((layer) => {
    if (layer.id !== layerId) return layer;
    const index = layer.shapes.findIndex((s) => s.id === id);
    const other = index + step;
    if (index < 0 || other < 0 || other >= layer.shapes.length) return layer;
    const shapes = [...layer.shapes];
    [shapes[index], shapes[other]] = [shapes[other], shapes[index]];
    return { ...layer, shapes };
  });
}

export function duplicateShape(
  layers: Layer[],
  layerId: string,
  id: string,
  now = Date.now(),
): { layers: Layer[]; copyId: string | null } {
  const layer = layers.find((l) => l.id === layerId);
  const shape = layer?.shapes.find((s) => s.id === id);
  if (!layer || !shape) return { layers, copyId: null };
  const copy = { ...moveShape(shape, 24, 24), id: shapeId(now, true) };
  return {
    layers: layers.map((l) => (l.id === layerId ? { ...l, shapes: [...l.shapes, copy] } : l)),
    copyId: copy.id,
  };
}

export function findShape(layers: Layer[], layerId: string, id: string): Shape | undefined {
  return layers.find((l) => l.id === layerId)?.shapes.find((s) => s.id === id);
}

/** What the layer panel lists for a shape. */
export function shapeLabel(shape: Shape, english: boolean): string {
  if (shape.tool === "step") return `#${shape.stepNumber ?? 0} · ${english ? "Step" : "Lépés"}`;
  if (shape.tool === "text") return shape.text || (english ? "Text" : "Szöveg");
  // Other shapes by the name of the tool that drew them; a tool this studio does not know, by its code.
  const names = Object.hasOwn(kToolNames, shape.tool) ? kToolNames[shape.tool] : undefined;
  return names ? names[english ? 1 : 0] : shape.tool;
}

export function clamp(value: number, low: number, high: number): number {
  if (!Number.isFinite(value)) return low;
  return Math.min(high, Math.max(low, Math.round(value)));
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isPoint(value: unknown): boolean {
  return isRecord(value) && typeof value.x === "number" && typeof value.y === "number";
}

/** A shape of an opened file, when it is one the studio can draw and measure. */
function readShape(value: unknown): Shape | null {
  if (!isRecord(value) || typeof value.tool !== "string") return null;
  if (value.points !== undefined && !(Array.isArray(value.points) && value.points.every(isPoint))) return null;
  return value as unknown as Shape;
}

/** A layer of an opened file. Its picture is kept only when the file carries it itself (a data
 *  URL): any other address would be fetched when the layer is drawn, telling whoever wrote the
 *  file that it was opened, and from where, or reaching the service on this machine. */
function readLayer(value: unknown): Layer | null {
  if (!isRecord(value) || (value.kind !== "raster" && value.kind !== "shapes")) return null;
  const layer: Layer = {
    id: typeof value.id === "string" ? value.id : "",
    name: typeof value.name === "string" ? value.name : "",
    kind: value.kind,
    visible: value.visible !== false,
    shapes: Array.isArray(value.shapes) ? value.shapes.map(readShape).filter((s): s is Shape => s !== null) : [],
  };
  if (typeof value.imageDataUrl === "string" && /^data:/i.test(value.imageDataUrl)) {
    layer.imageDataUrl = value.imageDataUrl;
  }
  return layer;
}

/** The editable data a saved PSD carries; null when the JSON is not this studio's. Layers and
 *  shapes the studio cannot draw are left out, so a damaged or hostile file opens what it can. */
export function parseEditable(text: string): EditableLayers | null {
  try {
    const value = JSON.parse(text) as unknown;
    if (!isRecord(value) || value.schema !== kEditableSchema || !Array.isArray(value.layers)) return null;
    const layers = value.layers.map(readLayer).filter((l): l is Layer => l !== null);
    return { ...(value as unknown as EditableLayers), layers };
  } catch {
    return null;
  }
}

/** The base name of a file: its name without the last extension. */
export function baseNameOf(name: string, now = Date.now()): string {
  const trimmed = name.trim();
  const dot = trimmed.lastIndexOf(".");
  const base = dot > 0 ? trimmed.slice(0, dot) : trimmed;
  return base || `omberlayne_${now}`;
}

/** The PDF page slices of a canvas: pages of round(W x 1.414) (at least 400) pixels from the top. */
export function pdfSlices(width: number, height: number): { top: number; height: number }[] {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const slice = Math.max(400, Math.round(w * 1.414));
  const slices: { top: number; height: number }[] = [];
  for (let top = 0; top < h; top += slice) slices.push({ top, height: Math.min(slice, h - top) });
  return slices;
}
