import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  detectFacesInImage,
  matchTargetPersonFaces,
  probeLocalFaceEngine,
  renderRedactedImageToPngBase64,
} from "./face-redaction";
import type { FaceBox } from "./face-geometry";

// A picture for the module: a canvas carrying the 8 × 8 grey thumbnail its faces draw into.
type Picture = HTMLCanvasElement & { thumbnail: number[] };
function pictureOf(width: number, height: number, grey: (i: number) => number): Picture {
  const picture = Object.assign(document.createElement("canvas"), { thumbnail: [] as number[] }) as Picture;
  picture.width = width;
  picture.height = height;
  for (let i = 0; i < 64; i++) picture.thumbnail.push(grey(i), grey(i), grey(i), 255);
  return picture;
}

// The 2D context jsdom lacks: it remembers what was drawn from where and answers a drawn
// picture's thumbnail (a wall without skin for anything larger).
const drawn: Array<{ source: unknown; box: number[] }> = [];
function fakeContext(canvas: HTMLCanvasElement) {
  let source: Picture | null = null;
  return {
    drawImage(image: Picture, ...box: number[]) {
      source = image;
      drawn.push({ source: image, box });
    },
    getImageData(_x: number, _y: number, width: number, height: number) {
      if (width === 8 && height === 8 && source?.thumbnail) return { data: source.thumbnail };
      return { data: new Uint8ClampedArray(width * height * 4) };
    },
    fillRect: vi.fn(),
    canvas,
  };
}

function withCanvas() {
  const fake = function (this: HTMLCanvasElement) {
    return fakeContext(this);
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    fake as unknown as HTMLCanvasElement["getContext"],
  );
}

function withNativeDetector(found: Array<{ x: number; y: number; width: number; height: number }>) {
  vi.stubGlobal(
    "FaceDetector",
    class {
      async detect() {
        return found.map((boundingBox) => ({ boundingBox }));
      }
    },
  );
}

beforeEach(() => {
  drawn.length = 0;
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the engine probe", () => {
  it("names TensorFlow.js with the geometry detector when the platform has no face detector", async () => {
    withCanvas();
    const probe = await probeLocalFaceEngine();
    expect(probe).toMatchObject({
      supported: true,
      hasTfjs: true,
      hasNativeFaceDetector: false,
      engineLabel: "Local TF.js + Geometry Detector (Offline)",
    });
    expect(probe.warnings.map((warning) => warning.code)).toEqual(["heuristic_face_mode"]);
  });

  it("names the native detector, and warns of a canvas it cannot draw on and of little memory", async () => {
    withNativeDetector([]);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    vi.stubGlobal("navigator", { ...navigator, deviceMemory: 2, hardwareConcurrency: 0 });
    const probe = await probeLocalFaceEngine();
    expect(probe.engineLabel).toBe("Native FaceDetector + TF.js (Offline)");
    expect(probe).toMatchObject({ supported: false, memoryGb: 2, cores: 2 });
    expect(probe.warnings.map((warning) => warning.code)).toEqual(["canvas_unavailable", "low_client_ram"]);
  });
});

describe("detection and matching", () => {
  it("takes the native detector's faces larger than 8 × 8 and never runs the geometry detector", async () => {
    withCanvas();
    withNativeDetector([
      { x: 10.4, y: 20, width: 50, height: 60 },
      { x: 0, y: 0, width: 8, height: 30 },
      { x: 100, y: 40, width: 40, height: 40 },
    ]);
    const faces = await detectFacesInImage(pictureOf(400, 300, () => 0));
    expect(faces.map((face) => [face.id, face.x, face.w, face.confidence, face.source])).toEqual([
      ["native_1", 10, 50, 0.96, "native"],
      ["native_3", 100, 40, 0.96, "native"],
    ]);
    expect(drawn).toEqual([]);
  });

  it("matches through the reference's central box: identical thumbnails 1.00, inverted ones 0.00", async () => {
    withCanvas();
    const grey = (i: number) => (i * 37) % 255;
    const photo = pictureOf(400, 300, grey);
    const reference = pictureOf(1000, 500, grey);
    const faces: FaceBox[] = [
      { id: "a", x: 0, y: 0, w: 40, h: 40, confidence: 0.9, selected: false, source: "local_skin_geometry" },
    ];
    const [same] = await matchTargetPersonFaces(photo, faces, reference);
    expect(same).toMatchObject({ similarity: 1, selected: true });
    const referenceDraw = drawn.find((entry) => entry.source === reference && entry.box.length === 8)!;
    expect(referenceDraw.box.slice(0, 4)).toEqual([120, 40, 760, 380]);

    const inverted = pictureOf(400, 300, (i) => 255 - grey(i));
    const [other] = await matchTargetPersonFaces(inverted, faces, reference, 0.5);
    expect(other).toMatchObject({ similarity: 0, selected: false });
  });
});

describe("rendering", () => {
  it("answers an empty text without a 2D context", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    expect(
      renderRedactedImageToPngBase64(
        pictureOf(10, 10, () => 0),
        [],
      ),
    ).toBe("");
  });
});
