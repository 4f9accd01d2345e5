// The stamped PDF read back with the PDF renderer: where each field's text and picture appear on
// the page as a viewer shows it, for every page rotation.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { deflateSync } from "node:zlib";
import { degrees, PDFDocument } from "pdf-lib";
import * as pdfjs from "pdfjs-dist/legacy/build/pdf.mjs";
import { describe, expect, it } from "vitest";
import type { EnvelopeField, Signer } from "./esign-rules";
import { defaultStamp, fieldPlacement, foldToStandardFont, stampFields, stampImageSource } from "./stamp-fields";

const kFonts = resolve(__dirname, "../../../node_modules/pdfjs-dist/standard_fonts") + "/";

function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** A solid RGBA PNG of the given size. */
function png(width: number, height: number): Uint8Array {
  const chunk = (type: string, data: Uint8Array) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), Buffer.from(data)]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rows.set([30, 58, 138, 255], y * (width * 4 + 1) + 1 + x * 4);
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk("IHDR", header),
      chunk("IDAT", deflateSync(rows)),
      chunk("IEND", new Uint8Array()),
    ]),
  );
}

async function sourcePdf(rotation: number, pages = 1): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  for (let i = 0; i < pages; i++) pdf.addPage([600, 800]).setRotation(degrees(rotation));
  return pdf.save();
}

const field = (more: Partial<EnvelopeField>): EnvelopeField => ({
  id: "fld_1",
  signer_id: "sgn_1",
  field_type: "text",
  page_index: 0,
  x_norm: 0.1,
  y_norm: 0.2,
  w_norm: 0.3,
  h_norm: 0.05,
  label: "Text",
  value: "",
  ...more,
});
const signers: Signer[] = [{ id: "sgn_1", name: "Kőrösi Anna", email: "anna@example.com" }];

interface Shown {
  texts: { str: string; x: number; y: number; a: number; b: number; size: number }[];
  images: { left: number; top: number; right: number; bottom: number }[];
  width: number;
  height: number;
}

/** The texts (origin and direction) and images (bounds) of page 1 in viewer coordinates: origin
 *  at the top left of the visible page, y downwards. */
async function shown(bytes: Uint8Array, pageNumber = 1): Promise<Shown> {
  const doc = await pdfjs.getDocument({ data: bytes.slice(), standardFontDataUrl: kFonts }).promise;
  const page = await doc.getPage(pageNumber);
  const viewport = page.getViewport({ scale: 1 });
  const content = await page.getTextContent();
  const texts = (content.items as { str: string; transform: number[] }[]).map((item) => {
    const [a, b, , , x, y] = pdfjs.Util.transform(viewport.transform, item.transform);
    return { str: item.str, x, y, a, b, size: Math.hypot(item.transform[0], item.transform[1]) };
  });
  const operators = await page.getOperatorList();
  const images: Shown["images"] = [];
  let ctm = [1, 0, 0, 1, 0, 0];
  const stack: number[][] = [];
  operators.fnArray.forEach((fn, i) => {
    const args = operators.argsArray[i];
    if (fn === pdfjs.OPS.save) stack.push(ctm);
    else if (fn === pdfjs.OPS.restore) ctm = stack.pop() ?? [1, 0, 0, 1, 0, 0];
    else if (fn === pdfjs.OPS.transform) ctm = pdfjs.Util.transform(ctm, args);
    else if (fn === pdfjs.OPS.paintImageXObject) {
      const corners = [
        [0, 0],
        [1, 0],
        [0, 1],
        [1, 1],
      ].map(([u, v]) =>
        viewport.convertToViewportPoint(ctm[0] * u + ctm[2] * v + ctm[4], ctm[1] * u + ctm[3] * v + ctm[5]),
      );
      const xs = corners.map((c) => c[0]);
      const ys = corners.map((c) => c[1]);
      images.push({ left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) });
    }
  });
  await doc.destroy();
  return { texts, images, width: viewport.width, height: viewport.height };
}

describe("stampFields", () => {
  it.each([0, 90, 180, 270, -90, 450])(
    "writes a text field along the visible page at rotation %i",
    async (rotation) => {
      const out = await stampFields(await sourcePdf(rotation), [field({ value: "Hello" })], signers, {
        signatureImage: null,
        caption: true,
      });
      const view = await shown(out);
      const sideways = ((rotation % 360) + 360) % 180 === 90;
      expect([view.width, view.height]).toEqual(sideways ? [800, 600] : [600, 800]);
      const boxHeight = 0.05 * view.height;
      expect(view.texts).toHaveLength(1);
      const [text] = view.texts;
      expect(text.str).toBe("Hello");
      expect(text.x).toBeCloseTo(0.1 * view.width + 4, 3);
      expect(text.y).toBeCloseTo(0.25 * view.height - Math.max(3, boxHeight / 2 - 4), 3);
      expect(text.size).toBeCloseTo(Math.min(11, Math.max(8, 0.42 * boxHeight)), 3);
      // Left to right as the reader sees the page.
      expect(text.a).toBeGreaterThan(0);
      expect(Math.abs(text.b)).toBeLessThan(1e-6);
    },
  );

  it.each([0, 90, 180, 270])("fits the signature picture above its caption at rotation %i", async (rotation) => {
    const box = { x_norm: 0.55, y_norm: 0.7, w_norm: 0.28, h_norm: 0.095 };
    const out = await stampFields(await sourcePdf(rotation), [field({ field_type: "signature", ...box })], signers, {
      signatureImage: png(42, 14),
      caption: true,
      today: "2026-03-04",
    });
    const view = await shown(out);
    const bw = box.w_norm * view.width;
    const bh = box.h_norm * view.height;
    const left = box.x_norm * view.width;
    const bottom = (box.y_norm + box.h_norm) * view.height;
    const band = Math.min(12, 0.26 * bh);
    const room = { w: bw - 4, h: Math.max(10, bh - band) };
    const scale = Math.min(room.w / 42, room.h / 14);
    expect(view.images).toHaveLength(1);
    const [image] = view.images;
    expect(image.left).toBeCloseTo(left + (bw - 42 * scale) / 2, 3);
    expect(image.right).toBeCloseTo(left + (bw + 42 * scale) / 2, 3);
    expect(image.bottom).toBeCloseTo(bottom - band - (room.h - 14 * scale) / 2, 3);
    expect(image.top).toBeCloseTo(bottom - band - (room.h + 14 * scale) / 2, 3);
    const caption = view.texts.find((t) => t.str.includes("Quendrial PAdES"));
    expect(caption?.str).toBe("Körösi Anna | 2026-03-04 | Quendrial PAdES");
    expect(caption?.x).toBeCloseTo(left + 3, 3);
    expect(caption?.y).toBeCloseTo(bottom - 2, 3);
    expect(caption?.size).toBeCloseTo(6.5, 3);
  });

  it("draws a named box for a signature without a picture, and no caption when it is off", async () => {
    const out = await stampFields(await sourcePdf(0), [field({ field_type: "company_stamp" })], signers, {
      signatureImage: null,
      caption: false,
    });
    const view = await shown(out);
    const bh = 0.05 * 800;
    expect(view.images).toHaveLength(0);
    expect(view.texts.map((t) => t.str)).toEqual(["Körösi Anna"]);
    expect(view.texts[0].x).toBeCloseTo(60 + 6, 3);
    expect(view.texts[0].y).toBeCloseTo(200 - (bh / 2 - 2), 3);
    expect(view.texts[0].size).toBeCloseTo(Math.min(12, Math.max(8, 0.32 * bh)), 3);
  });

  it("writes the date, the value, the label or the signer name; a page outside the document is the first", async () => {
    const fields = [
      field({ id: "a", field_type: "date_signed", value: "", y_norm: 0.1 }),
      field({ id: "b", field_type: "date_signed", value: "2020-01-01", y_norm: 0.2 }),
      field({ id: "c", field_type: "initials", value: "", label: "", y_norm: 0.3 }),
      field({ id: "d", field_type: "text", value: "", label: "Megjegyzés", y_norm: 0.4, page_index: 7 }),
    ];
    const out = await stampFields(await sourcePdf(0, 2), fields, signers, {
      signatureImage: null,
      caption: true,
      today: "2026-12-28",
    });
    expect((await shown(out)).texts.map((t) => t.str)).toEqual([
      "2026-12-28",
      "2020-01-01",
      "Körösi Anna",
      "Megjegyzés",
    ]);
    expect((await shown(out, 2)).texts).toHaveLength(0);
  });

  it("folds names to the standard font and the result passes qpdf", async () => {
    const cyrillic: Signer[] = [{ id: "sgn_1", name: "Жанна Őry Űr", email: "" }];
    const out = await stampFields(await sourcePdf(90), [field({ field_type: "signature" })], cyrillic, {
      signatureImage: png(10, 10),
      caption: true,
      today: "2026-01-02",
    });
    const caption = (await shown(out)).texts.find((t) => t.str.includes("PAdES"))?.str ?? "";
    expect(caption.trim()).toBe("Öry Ür | 2026-01-02 | Quendrial PAdES");
    expect((await PDFDocument.load(out)).getPageCount()).toBe(1);
    // Saved with classic cross-reference tables, not object streams.
    expect(Buffer.from(out).toString("latin1")).not.toContain("/ObjStm");
    const work = mkdtempSync(join(tmpdir(), "stamp-fields-"));
    try {
      writeFileSync(join(work, "out.pdf"), out);
      expect(() => execFileSync("qpdf", ["--check", join(work, "out.pdf")], { encoding: "utf8" })).not.toThrow();
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });
});

describe("foldToStandardFont", () => {
  it.each([
    ["Kőrösi Űrhajós", "Körösi Ürhajós"],
    ["Čašić Đorđe", "Casic Dorde"],
    ["Ștefănescu Ţară Țuică Şerban", "Stefanescu Tara Tuica Serban"],
    ["Îngheţată şi Âme", "Inghetata si Ame"],
    ["Ğül İlkay ığdır", "Gül Ilkay igdir"],
    ["Ľubomír Ťažký Ňa Řehoř", "Lubomír Tazký Na Rehor"],
    ["Жук", "   "],
    ["a\tb\u0085c😀d", "a b c d"],
    ["Éva Müller © ß", "Éva Müller © ß"],
  ])("%s", (text, folded) => expect(foldToStandardFont(text)).toBe(folded));
});

describe("fieldPlacement", () => {
  it("keeps a field at the far corner inside the page for each rotation", () => {
    const corner = { x_norm: 0.7, y_norm: 0.9, w_norm: 0.3, h_norm: 0.1 };
    for (const rotation of [0, 90, 180, 270]) {
      const place = fieldPlacement(corner, { x: 0, y: 0, width: 600, height: 800, rotation });
      for (const [dx, dy] of [
        [0, 0],
        [place.width, 0],
        [0, place.height],
        [place.width, place.height],
      ]) {
        const { x, y } = place.at(dx, dy);
        expect(x).toBeGreaterThanOrEqual(-1e-9);
        expect(x).toBeLessThanOrEqual(600 + 1e-9);
        expect(y).toBeGreaterThanOrEqual(-1e-9);
        expect(y).toBeLessThanOrEqual(800 + 1e-9);
      }
    }
  });
});

describe("defaultStamp", () => {
  const stamps = [
    { id: "a", label: "A", kind: "typed_svg" },
    { id: "b", label: "B", kind: "typed_svg" },
  ];
  const storage = (value: string | null) => ({ getItem: () => value }) as unknown as Storage;
  it("takes the stored id, else the first, else none", () => {
    expect(defaultStamp(stamps, storage("b"))?.id).toBe("b");
    expect(defaultStamp(stamps, storage("gone"))?.id).toBe("a");
    expect(defaultStamp([], storage("b"))).toBeNull();
  });
  it("gives a stamp's picture as a data address", () => {
    expect(stampImageSource({ id: "x", label: "", kind: "", png_data_url: "data:image/png;base64,AA" })).toBe(
      "data:image/png;base64,AA",
    );
    expect(
      stampImageSource({ id: "x", label: "", kind: "", png_data_url: "http://x", svg_data: " <svg a='1'/>" }),
    ).toBe("data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D'1'%2F%3E");
    expect(stampImageSource({ id: "x", label: "", kind: "", svg_data: "<p/>" })).toBeNull();
  });
});
