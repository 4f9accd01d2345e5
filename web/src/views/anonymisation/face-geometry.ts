// The arithmetic of local face redaction, apart from any canvas: the skin-colour test, the skin
// regions of a scaled-down photo turned into face boxes of the photo itself, the overlap rule,
// the grey-thumbnail descriptor and its similarity, the reference photo's central box and the
// redaction box clamped to the image.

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

type Box = Pick<FaceBox, "x" | "y" | "w" | "h">;

export const round2 = (value: number) => Math.round(value * 100) / 100;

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

/** The size a photo is analysed at: the longer side at most 260 pixels, each side at least 24. */
export function analysisSize(width: number, height: number): { scale: number; width: number; height: number } {
  const scale = Math.min(1, 260 / Math.max(width, height));
  return { scale, width: Math.max(24, Math.round(width * scale)), height: Math.max(24, Math.round(height * scale)) };
}

/**
 * The face boxes of the skin regions in RGBA `pixels` of the analysed size `sw` × `sh`, in the
 * photo's own pixels (`width` × `height`, reached by 1 / `scale`): 4-connected regions found in
 * row-major order, kept by size, fill and aspect, largest first, at most 18.
 */
export function skinRegionFaces(
  pixels: ArrayLike<number>,
  sw: number,
  sh: number,
  scale: number,
  width: number,
  height: number,
): FaceBox[] {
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

export function intersectionOverUnion(a: Box, b: Box): number {
  const x1 = Math.max(a.x, b.x);
  const y1 = Math.max(a.y, b.y);
  const x2 = Math.min(a.x + a.w, b.x + b.w);
  const y2 = Math.min(a.y + a.h, b.y + b.h);
  const inter = Math.max(0, x2 - x1) * Math.max(0, y2 - y1);
  const union = a.w * a.h + b.w * b.h - inter;
  return union > 0 ? inter / union : 0;
}

/** The boxes in their order, each skipped when it overlaps a taken one by more than 0.35 IoU. */
export function distinctFaces(faces: readonly FaceBox[]): FaceBox[] {
  const taken: FaceBox[] = [];
  for (const face of faces) {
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

export function plainDot(a: readonly number[], b: readonly number[]): number {
  return a.reduce((sum, v, i) => sum + v * (b[i] ?? 0), 0);
}

/** A descriptors' dot product mapped to 0..1, two decimals: 1 identical, 0 inverted. */
export function similarityOfDot(dot: number): number {
  return round2(Math.min(1, Math.max(0, (dot + 1) / 2)));
}

export function descriptorSimilarity(a: number[], b: number[]): number {
  return similarityOfDot(plainDot(a, b));
}

/** The reference photo's box when no face is found in it: 12–88 % of the width, 8–84 % of the height. */
export function centralReferenceBox(width: number, height: number): Box {
  return {
    x: Math.round(width * 0.12),
    y: Math.round(height * 0.08),
    w: Math.round(width * 0.76),
    h: Math.round(height * 0.76),
  };
}

/** The redaction block size, 4 to 48 pixels. */
export function redactionBlock(blockSize: number): number {
  return Math.max(4, Math.min(48, Math.round(blockSize)));
}

/** A face box clamped to the image: its corner inside, each side at least 4 pixels. */
export function clampedBox(face: Box, width: number, height: number): Box {
  const x = Math.max(0, Math.round(face.x));
  const y = Math.max(0, Math.round(face.y));
  return {
    x,
    y,
    w: Math.max(4, Math.min(width - x, Math.round(face.w))),
    h: Math.max(4, Math.min(height - y, Math.round(face.h))),
  };
}
