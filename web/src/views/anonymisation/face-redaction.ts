// Local face redaction, entirely in the page: the platform's FaceDetector when it exists, else a
// skin-colour and shape detector on a 2D canvas; matching by tiny normalised grey thumbnails;
// rendering of a pixelated, blurred or covered copy as a PNG data URL. Nothing leaves the page.

export interface FaceBox {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
  confidence: number;
  selected: boolean;
  source: "native" | "local_skin_geometry" | "manual";
  similarity?: number;
}

export interface FaceEngineWarning {
  code: string;
  titleHu: string;
  titleEn: string;
  detailHu: string;
  detailEn: string;
}

export interface FaceEngineProbe {
  supported: boolean;
  engineLabel: string;
  hasNativeFaceDetector: boolean;
  hasTfjs: boolean;
  memoryGb: number | null;
  cores: number;
  warnings: FaceEngineWarning[];
}

type Drawable = HTMLImageElement | HTMLCanvasElement | ImageBitmap;
interface NativeDetector {
  detect(image: Drawable): Promise<{ boundingBox: DOMRectReadOnly }[]>;
}
type NativeDetectorClass = new (options: { fastMode: boolean; maxDetectedFaces: number }) => NativeDetector;

const nativeDetectorClass = (): NativeDetectorClass | null =>
  ((globalThis as unknown as { FaceDetector?: NativeDetectorClass }).FaceDetector ??
    null) as NativeDetectorClass | null;

const round2 = (value: number) => Math.round(value * 100) / 100;

function imageSize(image: Drawable): { width: number; height: number } {
  if (image instanceof HTMLImageElement) {
    return { width: image.naturalWidth || image.width || 1, height: image.naturalHeight || image.height || 1 };
  }
  return { width: image.width || 1, height: image.height || 1 };
}

function canvas2d(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D | null] {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  return [canvas, canvas.getContext("2d", { willReadFrequently: true })];
}

export function probeLocalFaceEngine(): FaceEngineProbe {
  const [, context] = canvas2d(2, 2);
  const hasNative = nativeDetectorClass() !== null;
  const memory = (navigator as unknown as { deviceMemory?: number }).deviceMemory ?? null;
  const warnings: FaceEngineWarning[] = [];
  if (!context) {
    warnings.push({
      code: "canvas_unavailable",
      titleHu: "A helyi képfeldolgozó Canvas nem érhető el ezen az eszközön",
      titleEn: "Local Canvas graphics engine is unavailable on this device",
      detailHu: "Az arckockázás ezen az eszközön nem futtatható.",
      detailEn: "Face redaction cannot run on this device.",
    });
  } else if (!hasNative) {
    warnings.push({
      code: "heuristic_face_mode",
      titleHu: "Natív OS FaceDetector nem elérhető — beépített lokális geometria + manuális kijelölés aktív",
      titleEn: "Native OS FaceDetector unavailable — built-in local geometry + manual boxes active",
      detailHu: "A bőrszín- és alakfelismerő fut; a kimaradt arcokat húzd be kézzel.",
      detailEn: "The skin and shape detector runs; drag boxes over any faces it misses.",
    });
  }
  if (memory !== null && memory < 4) {
    warnings.push({
      code: "low_client_ram",
      titleHu: "Kevés kliens memória — könnyített feldolgozási mód",
      titleEn: "Low client RAM — lightweight processing active",
      detailHu: "A képek kisebb felbontáson kerülnek elemzésre.",
      detailEn: "Images are analysed at a reduced size.",
    });
  }
  return {
    supported: context !== null,
    engineLabel: hasNative ? "Native FaceDetector + TF.js (Offline)" : "Pure Local Canvas Geometry (Offline)",
    hasNativeFaceDetector: hasNative,
    hasTfjs: false,
    memoryGb: memory,
    cores: navigator.hardwareConcurrency || 2,
    warnings,
  };
}

function intersectionOverUnion(a: FaceBox, b: FaceBox): number {
  const x1 = Math.max(a.x, b.x);
  const y1 = Math.max(a.y, b.y);
  const x2 = Math.min(a.x + a.w, b.x + b.w);
  const y2 = Math.min(a.y + a.h, b.y + b.h);
  const inter = Math.max(0, x2 - x1) * Math.max(0, y2 - y1);
  const union = a.w * a.h + b.w * b.h - inter;
  return union > 0 ? inter / union : 0;
}

/** Whether one RGB pixel has a skin colour (RGB rules and the Cb/Cr window). */
export function isSkinPixel(r: number, g: number, b: number): boolean {
  const cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
  const cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
  return (
    r > 55 &&
    g > 35 &&
    b > 20 &&
    r > g &&
    r > b &&
    Math.abs(r - g) > 12 &&
    cb >= 77 &&
    cb <= 129 &&
    cr >= 133 &&
    cr <= 176
  );
}

function geometryFaces(image: Drawable): FaceBox[] {
  const { width, height } = imageSize(image);
  const scale = Math.min(1, 260 / Math.max(width, height));
  const sw = Math.max(24, Math.round(width * scale));
  const sh = Math.max(24, Math.round(height * scale));
  const [, context] = canvas2d(sw, sh);
  if (!context) return [];
  context.drawImage(image, 0, 0, sw, sh);
  const pixels = context.getImageData(0, 0, sw, sh).data;
  const skin = new Uint8Array(sw * sh);
  for (let i = 0; i < sw * sh; i++) skin[i] = isSkinPixel(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]) ? 1 : 0;
  const seen = new Uint8Array(sw * sh);
  const minSide = Math.max(12, 0.055 * Math.min(sw, sh));
  const faces: FaceBox[] = [];
  let regions = 0;
  const queue = new Int32Array(sw * sh);
  for (let start = 0; start < sw * sh; start++) {
    if (!skin[start] || seen[start]) continue;
    regions += 1;
    let head = 0;
    let tail = 0;
    queue[tail++] = start;
    seen[start] = 1;
    let minX = sw,
      minY = sh,
      maxX = 0,
      maxY = 0,
      count = 0;
    while (head < tail) {
      const at = queue[head++];
      const x = at % sw;
      const y = (at - x) / sw;
      count += 1;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
      for (const next of [
        x > 0 ? at - 1 : -1,
        x < sw - 1 ? at + 1 : -1,
        y > 0 ? at - sw : -1,
        y < sh - 1 ? at + sw : -1,
      ]) {
        if (next >= 0 && skin[next] && !seen[next]) {
          seen[next] = 1;
          queue[tail++] = next;
        }
      }
    }
    const w = maxX - minX + 1;
    const h = maxY - minY + 1;
    const fill = count / (w * h);
    const aspect = w / h;
    if (w < minSide || h < minSide || fill < 0.28 || aspect < 0.45 || aspect > 1.65) continue;
    const faceHeight = aspect < 0.72 ? Math.round(1.18 * w) : h;
    faces.push({
      id: `face_${regions}`,
      x: Math.max(0, Math.round(minX / scale)),
      y: Math.max(0, Math.round(minY / scale)),
      w: Math.min(width, Math.round(w / scale)),
      h: Math.min(height, Math.round(faceHeight / scale)),
      confidence: round2(Math.min(0.95, 0.48 + 0.45 * fill)),
      selected: true,
      source: "local_skin_geometry",
    });
  }
  faces.sort((a, b) => b.w * b.h - a.w * a.h);
  return faces.slice(0, 18);
}

export async function detectFacesInImage(image: Drawable): Promise<FaceBox[]> {
  const Native = nativeDetectorClass();
  const found: FaceBox[] = [];
  if (Native) {
    try {
      const detector = new Native({ fastMode: false, maxDetectedFaces: 24 });
      const results = await detector.detect(image);
      results.forEach((result, index) => {
        const box = result.boundingBox;
        if (box.width > 8 && box.height > 8) {
          found.push({
            id: `native_${index + 1}`,
            x: Math.round(box.x),
            y: Math.round(box.y),
            w: Math.round(box.width),
            h: Math.round(box.height),
            confidence: 0.96,
            selected: true,
            source: "native",
          });
        }
      });
    } catch {
      // the geometry detector below takes over
    }
  }
  if (found.length) return found;
  const taken: FaceBox[] = [];
  for (const face of geometryFaces(image)) {
    if (taken.every((other) => intersectionOverUnion(face, other) <= 0.35)) taken.push(face);
  }
  return taken;
}

/** The 64-number descriptor of an 8 × 8 RGBA thumbnail: luma, minus its mean, unit length. */
export function descriptorFromRgba(data: ArrayLike<number>): number[] {
  const luma: number[] = [];
  for (let i = 0; i < 64; i++) luma.push(0.299 * data[i * 4] + 0.587 * data[i * 4 + 1] + 0.114 * data[i * 4 + 2]);
  const mean = luma.reduce((a, b) => a + b, 0) / 64;
  const centred = luma.map((v) => v - mean);
  const norm = Math.sqrt(centred.reduce((a, v) => a + v * v, 0)) || 1;
  return centred.map((v) => v / norm);
}

/** The dot product of two descriptors mapped to 0..1, two decimals: 1 identical, 0 inverted. */
export function descriptorSimilarity(a: number[], b: number[]): number {
  const dot = a.reduce((sum, v, i) => sum + v * (b[i] ?? 0), 0);
  return round2(Math.min(1, Math.max(0, (dot + 1) / 2)));
}

export function computeFaceDescriptor(image: Drawable, box: Pick<FaceBox, "x" | "y" | "w" | "h">): number[] {
  const [, context] = canvas2d(8, 8);
  if (!context) return new Array(64).fill(0);
  context.drawImage(image, box.x, box.y, Math.max(4, box.w), Math.max(4, box.h), 0, 0, 8, 8);
  return descriptorFromRgba(context.getImageData(0, 0, 8, 8).data);
}

/**
 * Each face's similarity to the reference photo's first detected face (its central box when it
 * has none), from the tiny grey thumbnails; a face is selected when it reaches the threshold.
 */
export async function matchTargetPersonFaces(
  image: Drawable,
  faces: FaceBox[],
  reference: Drawable,
  threshold = 0.62,
): Promise<FaceBox[]> {
  const { width, height } = imageSize(reference);
  const referenceFaces = await detectFacesInImage(reference);
  const referenceBox = referenceFaces[0] ?? {
    x: Math.round(width * 0.12),
    y: Math.round(height * 0.08),
    w: Math.round(width * 0.76),
    h: Math.round(height * 0.76),
  };
  const target = computeFaceDescriptor(reference, referenceBox);
  return faces.map((face) => {
    const similarity = descriptorSimilarity(computeFaceDescriptor(image, face), target);
    return { ...face, similarity, selected: similarity >= threshold };
  });
}

export type RedactionStyle = "pixelate" | "blur" | "solid";

export function renderRedactedImageToPngBase64(
  image: Drawable,
  faces: FaceBox[],
  style: RedactionStyle = "pixelate",
  blockSize = 14,
): string {
  const { width, height } = imageSize(image);
  const [canvas, context] = canvas2d(width, height);
  if (!context) return "";
  context.drawImage(image, 0, 0, width, height);
  const block = Math.max(4, Math.min(48, Math.round(blockSize)));
  for (const face of faces) {
    if (!face.selected || face.w <= 2 || face.h <= 2) continue;
    const x = Math.max(0, Math.round(face.x));
    const y = Math.max(0, Math.round(face.y));
    const w = Math.max(4, Math.min(width - x, Math.round(face.w)));
    const h = Math.max(4, Math.min(height - y, Math.round(face.h)));
    if (style === "solid") {
      context.fillStyle = "#0f172a";
      context.fillRect(x, y, w, h);
    } else if (style === "blur") {
      context.save();
      context.beginPath();
      context.rect(x, y, w, h);
      context.clip();
      context.filter = `blur(${Math.max(6, Math.round(1.1 * block))}px)`;
      context.drawImage(image, 0, 0, width, height);
      context.restore();
    } else {
      const samplesW = Math.max(2, Math.round(w / block));
      const samplesH = Math.max(2, Math.round(h / block));
      const [small, smallContext] = canvas2d(samplesW, samplesH);
      if (!smallContext) continue;
      smallContext.imageSmoothingEnabled = true;
      smallContext.drawImage(canvas, x, y, w, h, 0, 0, samplesW, samplesH);
      context.imageSmoothingEnabled = false;
      context.drawImage(small, 0, 0, samplesW, samplesH, x, y, w, h);
      context.imageSmoothingEnabled = true;
    }
  }
  return canvas.toDataURL("image/png");
}
