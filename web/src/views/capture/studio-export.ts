// Turning the studio's canvas into files: PNG, the multi-page PDF and the layered PSD, and
// reading a PSD or an image file back into the studio.
import { downloadBlob } from "../../helpers/saveFile";
import { buildPdf, type PdfPage } from "./pdf-writer";
import { readPsd, writePsd } from "./psd-format";
import { dataUrlToBytes, renderLayerAlone, type ImageLookup } from "./studio-render";
import { kEditableSchema, parseEditable, pdfSlices, type EditableLayers, type Layer } from "./studio-document";

export function downloadBytes(bytes: Uint8Array | Blob, name: string, mime: string) {
  downloadBlob(bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart], { type: mime }), name);
}

/** The PDF pages of a canvas: white-backed JPEG slices at quality 0.92. */
export function pdfFromCanvas(canvas: HTMLCanvasElement): { bytes: Uint8Array; pages: number } {
  const pages: PdfPage[] = [];
  for (const slice of pdfSlices(canvas.width, canvas.height)) {
    const page = document.createElement("canvas");
    page.width = Math.max(1, canvas.width);
    page.height = slice.height;
    const ctx = page.getContext("2d")!;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, page.width, page.height);
    ctx.drawImage(canvas, 0, slice.top, page.width, slice.height, 0, 0, page.width, slice.height);
    pages.push({ jpeg: dataUrlToBytes(page.toDataURL("image/jpeg", 0.92)), width: page.width, height: slice.height });
  }
  return { bytes: pages.length ? buildPdf(pages) : new Uint8Array(), pages: pages.length };
}

/** The layered PSD: each layer alone, the composite from the canvas, the editable JSON. */
export function psdFromDocument(
  canvas: HTMLCanvasElement,
  layers: Layer[],
  images: ImageLookup,
  english: boolean,
): { bytes: Uint8Array; layers: number } {
  const { width, height } = canvas;
  const composite = canvas.getContext("2d")!.getImageData(0, 0, width, height).data;
  const psdLayers = layers.length
    ? layers.map((layer) => ({
        name: layer.name,
        hidden: !layer.visible,
        rgba: renderLayerAlone(layer, width, height, images).data,
      }))
    : [{ name: english ? "Background" : "Háttér", hidden: false, rgba: composite }];
  const editable: EditableLayers = { schema: kEditableSchema, width, height, layers };
  const bytes = writePsd({ width, height, layers: psdLayers, composite, editableJson: JSON.stringify(editable) });
  return { bytes, layers: psdLayers.length };
}

export type OpenedFile =
  | { kind: "editable"; baseName: string; width: number; height: number; layers: Layer[] }
  | { kind: "image"; name: string; dataUrl: string };

function rgbaToDataUrl(rgba: Uint8ClampedArray, width: number, height: number): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d")!;
  const data = ctx.createImageData(width, height);
  data.data.set(rgba);
  ctx.putImageData(data, 0, 0);
  return canvas.toDataURL("image/png");
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsDataURL(file);
  });
}

/** A ".psd" (this studio's: its layers; another program's: its composite) or an image file. */
export async function openStudioFile(file: File, english: boolean): Promise<OpenedFile> {
  if (!file.name.toLowerCase().endsWith(".psd")) {
    return { kind: "image", name: file.name, dataUrl: await readAsDataUrl(file) };
  }
  const read = readPsd(new Uint8Array(await file.arrayBuffer()), english);
  const editable = read.editableJson ? parseEditable(read.editableJson) : null;
  if (editable && editable.layers.length > 0) {
    return {
      kind: "editable",
      baseName: file.name.replace(/\.psd$/i, ""),
      width: read.width,
      height: read.height,
      layers: editable.layers,
    };
  }
  if (!read.composite) {
    throw new Error(english ? "The PSD image data cannot be read." : "A PSD képadata nem olvasható.");
  }
  return { kind: "image", name: file.name, dataUrl: rgbaToDataUrl(read.composite, read.width, read.height) };
}
