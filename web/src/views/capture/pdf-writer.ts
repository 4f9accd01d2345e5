// A multi-page PDF of JPEG slices: one A4-wide page per slice, each page showing its image
// stretched over the whole page. Written byte by byte so that the cross-reference offsets are
// exact; standard readers (qpdf, poppler) open it without repair.

export interface PdfPage {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

const kPageWidth = 595.28;

function pageHeight(page: PdfPage): number {
  return Math.max(100, Math.round((page.height / page.width) * kPageWidth * 100) / 100);
}

export function buildPdf(pages: PdfPage[]): Uint8Array {
  const encoder = new TextEncoder();
  const chunks: Uint8Array[] = [];
  let length = 0;
  const push = (part: string | Uint8Array) => {
    const bytes = typeof part === "string" ? encoder.encode(part) : part;
    chunks.push(bytes);
    length += bytes.length;
  };
  const offsets: number[] = [];
  const object = (number: number, parts: (string | Uint8Array)[]) => {
    offsets[number] = length;
    push(`${number} 0 obj\n`);
    for (const part of parts) push(part);
    push("\nendobj\n");
  };

  push("%PDF-1.4\n%\u00ff\u00ff\u00ff\u00ff\n");
  const kids = pages.map((_, i) => `${3 + 3 * i} 0 R`).join(" ");
  object(1, ["<< /Type /Catalog /Pages 2 0 R >>"]);
  object(2, [`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`]);
  pages.forEach((page, i) => {
    const h = pageHeight(page);
    object(3 + 3 * i, [
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${kPageWidth} ${h}] ` +
        `/Resources << /XObject << /Im0 ${5 + 3 * i} 0 R >> >> /Contents ${4 + 3 * i} 0 R >>`,
    ]);
    const content = `q\n${kPageWidth} 0 0 ${h} 0 0 cm\n/Im0 Do\nQ`;
    object(4 + 3 * i, [`<< /Length ${encoder.encode(content).length} >>\nstream\n${content}\nendstream`]);
    object(5 + 3 * i, [
      `<< /Type /XObject /Subtype /Image /Width ${page.width} /Height ${page.height} ` +
        `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${page.jpeg.length} >>\nstream\n`,
      page.jpeg,
      "\nendstream",
    ]);
  });
  const count = 3 + 3 * pages.length;
  const xref = length;
  let table = `xref\n0 ${count}\n0000000000 65535 f \n`;
  for (let n = 1; n < count; n++) table += `${String(offsets[n]).padStart(10, "0")} 00000 n \n`;
  push(table);
  push(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);

  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}
