// Local face redaction, entirely in the page: the platform's FaceDetector when it exists, else a
// skin-colour and shape detector on a 2D canvas; matching by tiny normalised grey thumbnails;
// rendering of a pixelated, blurred or covered copy as a PNG data URL. Nothing leaves the page.

import {
  analysisSize,
  centralReferenceBox,
  clampedBox,
  descriptorFromRgba,
  distinctFaces,
  plainDot,
  redactionBlock,
  similarityOfDot,
  skinRegionFaces,
  type FaceBox,
} from "./face-geometry";

export type { FaceBox } from "./face-geometry";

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

type Tf = typeof import("@tensorflow/tfjs");

// TensorFlow.js, loaded once on demand on its CPU back-end (a dot product of 64 numbers needs no
// graphics context); none when it fails to load or offers no `tensor1d`.
let tfjs: Promise<Tf | null> | null = null;
async function startTfjs(): Promise<Tf | null> {
  try {
    const tf = await import("@tensorflow/tfjs");
    if (typeof tf.tensor1d !== "function") return null;
    try {
      await tf.setBackend("cpu");
    } catch {
      // whichever back-end the library picks serves as well
    }
    await tf.ready();
    return tf;
  } catch {
    return null;
  }
}
function loadTfjs(): Promise<Tf | null> {
  tfjs ??= startTfjs();
  return tfjs;
}

function tfDot(tf: Tf, a: readonly number[], b: readonly number[]): number {
  try {
    return tf.tidy(() => tf.dot(tf.tensor1d([...a]), tf.tensor1d([...b])).dataSync()[0]);
  } catch {
    return plainDot(a, b);
  }
}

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

export async function probeLocalFaceEngine(): Promise<FaceEngineProbe> {
  const [, context] = canvas2d(2, 2);
  const hasTfjs = (await loadTfjs()) !== null;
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
    engineLabel: hasNative
      ? "Native FaceDetector + TF.js (Offline)"
      : hasTfjs
        ? "Local TF.js + Geometry Detector (Offline)"
        : "Pure Local Canvas Geometry (Offline)",
    hasNativeFaceDetector: hasNative,
    hasTfjs,
    memoryGb: memory,
    cores: navigator.hardwareConcurrency || 2,
    warnings,
  };
}

function geometryFaces(image: Drawable): FaceBox[] {
  const { width, height } = imageSize(image);
  const size = analysisSize(width, height);
  const [, context] = canvas2d(size.width, size.height);
  if (!context) return [];
  context.drawImage(image, 0, 0, size.width, size.height);
  const pixels = context.getImageData(0, 0, size.width, size.height).data;
  return skinRegionFaces(pixels, size.width, size.height, size.scale, width, height);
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
  return distinctFaces(geometryFaces(image));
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
  const target = computeFaceDescriptor(reference, referenceFaces[0] ?? centralReferenceBox(width, height));
  const tf = await loadTfjs();
  return faces.map((face) => {
    const descriptor = computeFaceDescriptor(image, face);
    const similarity = similarityOfDot(tf ? tfDot(tf, descriptor, target) : plainDot(descriptor, target));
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
  const block = redactionBlock(blockSize);
  for (const face of faces) {
    if (!face.selected || face.w <= 2 || face.h <= 2) continue;
    const { x, y, w, h } = clampedBox(face, width, height);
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
