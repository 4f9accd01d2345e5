// Drawing the studio's document on a 2D canvas: the background, each visible layer's picture and
// shapes in order, the selection frame and the shape being drawn.
import { fontSizeOf, shapeBounds, stepRadiusOf, type Layer, type Shape } from "./studio-document";

export type ImageLookup = (dataUrl: string) => CanvasImageSource | undefined;

export function measureWith(ctx: CanvasRenderingContext2D) {
  return (text: string, fontSize: number) => {
    ctx.save();
    ctx.font = `bold ${fontSize}px sans-serif`;
    const width = ctx.measureText(text).width;
    ctx.restore();
    return width;
  };
}

function drawArrow(ctx: CanvasRenderingContext2D, shape: Shape) {
  const x1 = shape.x1 ?? 0;
  const y1 = shape.y1 ?? 0;
  const x2 = shape.x2 ?? x1;
  const y2 = shape.y2 ?? y1;
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x2, y2);
  ctx.stroke();
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const side = Math.max(12, shape.size * 3.5);
  ctx.beginPath();
  ctx.moveTo(x2, y2);
  ctx.lineTo(x2 - side * Math.cos(angle - Math.PI / 6), y2 - side * Math.sin(angle - Math.PI / 6));
  ctx.lineTo(x2 - side * Math.cos(angle + Math.PI / 6), y2 - side * Math.sin(angle + Math.PI / 6));
  ctx.closePath();
  ctx.fill();
}

function drawBlur(ctx: CanvasRenderingContext2D, shape: Shape) {
  const x1 = shape.x1 ?? 0;
  const y1 = shape.y1 ?? 0;
  const x = Math.round(Math.min(x1, shape.x2 ?? x1));
  const y = Math.round(Math.min(y1, shape.y2 ?? y1));
  const width = Math.max(8, Math.round(Math.abs((shape.x2 ?? x1) - x1)));
  const height = Math.max(8, Math.round(Math.abs((shape.y2 ?? y1) - y1)));
  // Pixelation: what is already drawn under the box, shrunk to a tenth and drawn back unsmoothed.
  const small = document.createElement("canvas");
  small.width = Math.max(1, Math.round(width / 10));
  small.height = Math.max(1, Math.round(height / 10));
  const smallCtx = small.getContext("2d");
  if (smallCtx) {
    smallCtx.imageSmoothingEnabled = true;
    smallCtx.drawImage(ctx.canvas, x, y, width, height, 0, 0, small.width, small.height);
    ctx.save();
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(small, 0, 0, small.width, small.height, x, y, width, height);
    ctx.restore();
  }
  ctx.save();
  ctx.lineWidth = 1;
  ctx.strokeStyle = "rgba(148, 163, 184, 0.65)";
  ctx.strokeRect(x + 0.5, y + 0.5, width, height);
  ctx.restore();
}

export function drawShape(ctx: CanvasRenderingContext2D, shape: Shape) {
  ctx.save();
  ctx.strokeStyle = shape.color;
  ctx.fillStyle = shape.color;
  ctx.lineWidth = shape.size;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const x1 = shape.x1 ?? 0;
  const y1 = shape.y1 ?? 0;
  const x2 = shape.x2 ?? x1;
  const y2 = shape.y2 ?? y1;
  switch (shape.tool) {
    case "pen":
    case "highlighter": {
      const points = shape.points ?? [];
      if (shape.tool === "highlighter") {
        ctx.globalAlpha = 0.36;
        ctx.lineWidth = shape.size * 4;
      }
      ctx.beginPath();
      points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
      if (points.length === 1) ctx.lineTo(points[0].x + 0.01, points[0].y);
      ctx.stroke();
      break;
    }
    case "rect":
      ctx.strokeRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
      break;
    case "ellipse":
      ctx.beginPath();
      ctx.ellipse(
        (x1 + x2) / 2,
        (y1 + y2) / 2,
        Math.max(0.5, Math.abs(x2 - x1) / 2),
        Math.max(0.5, Math.abs(y2 - y1) / 2),
        0,
        0,
        Math.PI * 2,
      );
      ctx.stroke();
      break;
    case "arrow":
      drawArrow(ctx, shape);
      break;
    case "blur":
      drawBlur(ctx, shape);
      break;
    case "text":
      ctx.font = `bold ${fontSizeOf(shape)}px sans-serif`;
      ctx.textBaseline = "alphabetic";
      ctx.fillText(shape.text ?? "", x1, y1);
      break;
    case "step": {
      const r = stepRadiusOf(shape);
      ctx.beginPath();
      ctx.arc(x1, y1, r, 0, Math.PI * 2);
      ctx.fill();
      ctx.lineWidth = Math.max(2, Math.round(r * 0.12));
      ctx.strokeStyle = "#ffffff";
      ctx.stroke();
      ctx.fillStyle = "#ffffff";
      ctx.font = `bold ${Math.round(r * 1.08)}px sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(String(shape.stepNumber ?? 1), x1, y1 + 1);
      break;
    }
  }
  ctx.restore();
}

function drawLayer(ctx: CanvasRenderingContext2D, layer: Layer, width: number, height: number, images: ImageLookup) {
  if (layer.kind === "raster" && layer.imageDataUrl) {
    const image = images(layer.imageDataUrl);
    if (image) ctx.drawImage(image, 0, 0, width, height);
  }
  for (const shape of layer.shapes) drawShape(ctx, shape);
}

export interface RenderOptions {
  selected?: Shape | null;
  drawing?: Shape | null;
}

export function renderDocument(
  ctx: CanvasRenderingContext2D,
  width: number,
  height: number,
  layers: Layer[],
  images: ImageLookup,
  options: RenderOptions = {},
) {
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = "#f8fafc";
  ctx.fillRect(0, 0, width, height);
  for (const layer of layers) if (layer.visible) drawLayer(ctx, layer, width, height, images);
  if (options.selected) {
    const box = shapeBounds(options.selected, measureWith(ctx));
    ctx.save();
    ctx.setLineDash([6, 4]);
    ctx.strokeStyle = "#2563eb";
    ctx.lineWidth = 2;
    ctx.strokeRect(box.x - 4, box.y - 4, box.width + 8, box.height + 8);
    ctx.setLineDash([]);
    ctx.fillStyle = "#ffffff";
    for (const [hx, hy] of [
      [box.x - 4, box.y - 4],
      [box.x + box.width + 4, box.y - 4],
      [box.x - 4, box.y + box.height + 4],
      [box.x + box.width + 4, box.y + box.height + 4],
    ]) {
      ctx.beginPath();
      ctx.arc(hx, hy, 4, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
  }
  if (options.drawing) drawShape(ctx, options.drawing);
}

/** One layer drawn alone on a transparent canvas of the document's size (for the PSD). */
export function renderLayerAlone(layer: Layer, width: number, height: number, images: ImageLookup): ImageData {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d")!;
  drawLayer(ctx, layer, width, height, images);
  return ctx.getImageData(0, 0, width, height);
}

export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(",");
  const binary = atob(comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function loadImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("The image could not be decoded."));
    image.src = dataUrl;
  });
}
