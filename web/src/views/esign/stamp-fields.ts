// Writing the visible signatures into a PDF before it is sealed: every placed field becomes the
// default visual signature (or a labelled box) or a line of text, drawn along the page's visible
// orientation whatever its /Rotate, in the standard Helvetica font. pdf-lib loads when a PDF is
// stamped, not with the e-signature view.
import type { PDFFont, PDFImage, PDFPage, RGB } from "pdf-lib";
import type { EnvelopeField, Signer, Stamp } from "./esign-rules";

/** Browser-storage key of the default visual signature's id. */
export const kDefaultStampKey = "quendrial_tessorin_default_stamp_id";

const kImageFields = new Set(["signature", "company_stamp"]);
const kInk = [0.06, 0.09, 0.16] as const;
const kCaptionInk = [0.28, 0.33, 0.41] as const;

// Letters the standard font lacks, folded to the nearest one it has.
// prettier-ignore
const kFolds: Record<string, string> = {
  ő: "ö", Ő: "Ö", ű: "ü", Ű: "Ü", č: "c", Č: "C", š: "s", Š: "S", ž: "z", Ž: "Z", ć: "c", Ć: "C",
  đ: "d", Đ: "D", ă: "a", Ă: "A", â: "a", Â: "A", î: "i", Î: "I", ș: "s", Ș: "S", ş: "s", Ş: "S",
  ţ: "t", Ţ: "T", ț: "t", Ț: "T", ğ: "g", Ğ: "G", ı: "i", İ: "I", ľ: "l", Ľ: "L", ť: "t", Ť: "T",
  ň: "n", Ň: "N", ř: "r", Ř: "R",
};

/** The text in the standard font's character set: the folds above, and a space for any other
 *  character outside codes 32 to 255 (and for 127 to 159, which the font's encoding lacks). */
export function foldToStandardFont(text: string): string {
  let out = "";
  for (const c of text) {
    const folded = kFolds[c];
    if (folded !== undefined) {
      out += folded;
      continue;
    }
    const code = c.codePointAt(0) ?? 0;
    out += code < 32 || code > 255 || (code >= 127 && code <= 159) ? " " : c;
  }
  return out;
}

/** The stamp whose id is stored as the default, else the first, else none. */
export function defaultStamp(stamps: Stamp[], storage?: Storage): Stamp | null {
  let id: string | null = null;
  try {
    id = (storage ?? globalThis.localStorage)?.getItem(kDefaultStampKey) ?? null;
  } catch {
    id = null;
  }
  return stamps.find((stamp) => stamp.id === id) ?? stamps[0] ?? null;
}

/** Makes the stamp with this id the default (none: forgets the choice). */
export function storeDefaultStamp(id: string | null, storage?: Storage): void {
  try {
    const store = storage ?? globalThis.localStorage;
    if (id) store?.setItem(kDefaultStampKey, id);
    else store?.removeItem(kDefaultStampKey);
  } catch {
    // Storage refused (private mode): the first stamp stays the default.
  }
}

/** The picture of a stamp as an address an image element loads: its PNG data address, else its
 *  SVG as a data address, else none. */
export function stampImageSource(stamp: Stamp | null | undefined): string | null {
  if (!stamp) return null;
  if ((stamp.png_data_url ?? "").startsWith("data:")) return stamp.png_data_url!;
  const svg = (stamp.svg_data ?? "").trim();
  if (svg.startsWith("<svg")) return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  return null;
}

const kStampWidth = 420;
const kStampHeight = 140;

/** The default visual signature drawn into a transparent 420 × 140 PNG, scaled to fit and
 *  centred; null when the stamp has no picture. Needs a canvas (browser only). */
export async function renderStampPng(stamp: Stamp | null): Promise<Uint8Array | null> {
  const source = stampImageSource(stamp);
  if (!source) return null;
  const image = new Image();
  await new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("Az aláírás képe nem olvasható. / The signature image cannot be read."));
    image.src = source;
  });
  const canvas = document.createElement("canvas");
  canvas.width = kStampWidth;
  canvas.height = kStampHeight;
  const context = canvas.getContext("2d");
  if (!context) return null;
  // An SVG without width and height reports no natural size: it is fitted by its drawing space.
  const width = image.naturalWidth || kStampWidth;
  const height = image.naturalHeight || kStampHeight;
  const scale = Math.min(kStampWidth / width, kStampHeight / height);
  const w = width * scale;
  const h = height * scale;
  context.drawImage(image, (kStampWidth - w) / 2, (kStampHeight - h) / 2, w, h);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) return null;
  return new Uint8Array(await blob.arrayBuffer());
}

function todayIso(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Where a field's box lies on its page: a point (dx, dy) measured from the box's bottom-left
 *  corner in the visible orientation, mapped to page coordinates, and the rotation to draw with. */
export interface FieldPlacement {
  width: number;
  height: number;
  rotate: number;
  at: (dx: number, dy: number) => { x: number; y: number };
}

export function fieldPlacement(
  field: Pick<EnvelopeField, "x_norm" | "y_norm" | "w_norm" | "h_norm">,
  page: { x: number; y: number; width: number; height: number; rotation: number },
): FieldPlacement {
  const W = page.width;
  const H = page.height;
  // A /Rotate other than a multiple of 90 is invalid; viewers show such a page unrotated.
  const normalised = ((Math.round(page.rotation) % 360) + 360) % 360;
  const r = normalised % 90 === 0 ? normalised : 0;
  const visibleWidth = r === 90 || r === 270 ? H : W;
  const visibleHeight = r === 90 || r === 270 ? W : H;
  const { x_norm: x, y_norm: y, w_norm: w, h_norm: h } = field;
  const at = (dx: number, dy: number) => {
    const point =
      r === 90
        ? { x: (y + h) * W - dy, y: x * H + dx }
        : r === 180
          ? { x: (1 - x) * W - dx, y: (y + h) * H - dy }
          : r === 270
            ? { x: (1 - y - h) * W + dy, y: (1 - x) * H - dx }
            : { x: x * W + dx, y: H - (y + h) * H + dy };
    // The page's box need not start at the origin.
    return { x: point.x + page.x, y: point.y + page.y };
  };
  return { width: w * visibleWidth, height: h * visibleHeight, rotate: r === 270 ? -90 : r, at };
}

function drawLine(
  page: PDFPage,
  font: PDFFont,
  place: FieldPlacement,
  text: string,
  dx: number,
  dy: number,
  size: number,
  color: RGB,
  lib: typeof import("pdf-lib"),
) {
  const folded = foldToStandardFont(text);
  if (!folded) return;
  page.drawText(folded, { ...place.at(dx, dy), size, font, color, rotate: lib.degrees(place.rotate) });
}

/** The PDF with every field drawn on its page, saved without object streams. */
export async function stampFields(
  pdfBytes: Uint8Array,
  fields: EnvelopeField[],
  signers: Signer[],
  options: { signatureImage: Uint8Array | null; caption: boolean; today?: string },
): Promise<Uint8Array> {
  const lib = await import("pdf-lib");
  const { degrees, PDFDocument, rgb, StandardFonts } = lib;
  const ink = rgb(...kInk);
  const captionInk = rgb(...kCaptionInk);
  const pdf = await PDFDocument.load(pdfBytes);
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const image: PDFImage | null = options.signatureImage ? await pdf.embedPng(options.signatureImage) : null;
  const date = options.today ?? todayIso();
  const pages = pdf.getPages();
  for (const field of fields) {
    const page = pages[field.page_index] ?? pages[0];
    if (!page) break;
    const box = page.getCropBox();
    const place = fieldPlacement(field, { ...box, rotation: page.getRotation().angle });
    const { width: bw, height: bh } = place;
    const signerName = signers.find((signer) => signer.id === field.signer_id)?.name ?? "";
    const rotate = degrees(place.rotate);
    if (kImageFields.has(field.field_type)) {
      if (image) {
        const band = options.caption ? Math.min(12, 0.26 * bh) : 2;
        const room = { width: Math.max(1, bw - 4), height: Math.max(10, bh - band) };
        const scale = Math.min(room.width / image.width, room.height / image.height);
        const w = image.width * scale;
        const h = image.height * scale;
        page.drawImage(image, { ...place.at((bw - w) / 2, band + (room.height - h) / 2), width: w, height: h, rotate });
      } else {
        page.drawRectangle({
          ...place.at(0, 0),
          width: bw,
          height: bh,
          rotate,
          borderColor: rgb(0.15, 0.39, 0.92),
          borderWidth: 0.9,
          color: rgb(0.95, 0.97, 1),
          opacity: 0.72,
        });
        const size = Math.min(12, Math.max(8, 0.32 * bh));
        drawLine(page, font, place, field.value || signerName, 6, bh / 2 - 2, size, ink, lib);
      }
      if (options.caption)
        drawLine(page, font, place, `${signerName} | ${date} | Quendrial PAdES`, 3, 2, 6.5, captionInk, lib);
    } else {
      const text = field.field_type === "date_signed" ? field.value || date : field.value || field.label || signerName;
      const size = Math.min(11, Math.max(8, 0.42 * bh));
      drawLine(page, font, place, text, 4, Math.max(3, bh / 2 - 4), size, ink, lib);
    }
  }
  return pdf.save({ useObjectStreams: false });
}
