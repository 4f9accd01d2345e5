import { describe, expect, it } from "vitest";
import {
  analysisSize,
  centralReferenceBox,
  clampedBox,
  distinctFaces,
  redactionBlock,
  skinRegionFaces,
  type FaceBox,
} from "./face-geometry";

const kSkin = [200, 150, 120];
const kWall = [40, 90, 200];

/** RGBA pixels of a `width` × `height` picture: wall, with skin where `isSkin` says. */
function picture(width: number, height: number, isSkin: (x: number, y: number) => boolean): Uint8ClampedArray {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = isSkin(x, y) ? kSkin : kWall;
      data.set([r, g, b, 255], (y * width + x) * 4);
    }
  }
  return data;
}

const inRect = (x: number, y: number, left: number, top: number, w: number, h: number) =>
  x >= left && x < left + w && y >= top && y < top + h;

const box = (id: string, x: number, y: number, w: number, h: number): FaceBox => ({
  id,
  x,
  y,
  w,
  h,
  confidence: 0.9,
  selected: true,
  source: "local_skin_geometry",
});

describe("the geometry detector", () => {
  it("analyses a 4000 × 3000 photo at 260 × 195 and reports boxes in the photo's own pixels", () => {
    const size = analysisSize(4000, 3000);
    expect([size.width, size.height]).toEqual([260, 195]);
    const pixels = picture(size.width, size.height, (x, y) => inRect(x, y, 26, 39, 52, 52));
    const [face] = skinRegionFaces(pixels, size.width, size.height, size.scale, 4000, 3000);
    expect(face).toMatchObject({ id: "face_1", x: 400, y: 600, w: 800, h: 800, confidence: 0.93 });
    expect(face.source).toBe("local_skin_geometry");
  });

  it("keeps small pictures at their size, at least 24 pixels a side", () => {
    expect(analysisSize(100, 10)).toEqual({ scale: 1, width: 100, height: 24 });
  });

  it("drops regions too small, too sparse or of the wrong shape, and sorts the rest largest first", () => {
    const pixels = picture(
      200,
      120,
      (x, y) =>
        // a tall region, made 1.18 × its width high; a large square; a thin bar; a speck
        inRect(x, y, 10, 10, 20, 40) ||
        inRect(x, y, 60, 10, 50, 50) ||
        inRect(x, y, 10, 100, 120, 6) ||
        inRect(x, y, 150, 100, 3, 3),
    );
    const faces = skinRegionFaces(pixels, 200, 120, 1, 200, 120);
    expect(faces.map((face) => [face.id, face.w, face.h])).toEqual([
      ["face_2", 50, 50],
      ["face_1", 20, 24],
    ]);
  });

  it("takes one of two boxes that overlap by half, the first (larger) one", () => {
    const larger = box("a", 0, 0, 100, 100);
    const half = box("b", 0, 0, 100, 50);
    const apart = box("c", 300, 0, 50, 50);
    expect(distinctFaces([larger, half, apart]).map((face) => face.id)).toEqual(["a", "c"]);
  });
});

describe("matching and rendering boxes", () => {
  it("matches a reference without a face through its central box", () => {
    expect(centralReferenceBox(1000, 500)).toEqual({ x: 120, y: 40, w: 760, h: 380 });
  });

  it.each([
    [100, 48],
    [2, 4],
    [14.4, 14],
  ])("treats a block of %s as %s", (block, expected) => {
    expect(redactionBlock(block)).toBe(expected);
  });

  it("clamps a box to the image, at least 4 pixels a side", () => {
    expect(clampedBox({ x: -5, y: 90, w: 500, h: 30 }, 200, 100)).toEqual({ x: 0, y: 90, w: 200, h: 10 });
    expect(clampedBox({ x: 198, y: 0, w: 10, h: 10 }, 200, 100)).toEqual({ x: 198, y: 0, w: 4, h: 10 });
  });
});
