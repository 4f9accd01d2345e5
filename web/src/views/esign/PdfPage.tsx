// One page of a PDF drawn by pdf.js onto a canvas, with the signature boxes placed on it; a click
// on the page reports where (in canvas pixels and the canvas size).
import * as pdfjs from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { useEffect, useRef, useState } from "react";

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

export type PdfDocument = pdfjs.PDFDocumentProxy;

export async function openPdf(bytes: Uint8Array): Promise<PdfDocument> {
  // pdf.js takes the buffer over; the caller keeps its own copy for stamping.
  return pdfjs.getDocument({ data: bytes.slice() }).promise;
}

export interface PlacedBox {
  x_norm: number;
  y_norm: number;
  w_norm: number;
  h_norm: number;
  image?: string;
}

export function PdfPage({
  doc,
  pageIndex,
  width,
  boxes,
  onPick,
}: {
  doc: PdfDocument;
  pageIndex: number;
  width: number;
  boxes: PlacedBox[];
  onPick?: (x: number, y: number, w: number, h: number) => void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [rendered, setRendered] = useState(false);

  useEffect(() => {
    let cancelled = false;
    let task: pdfjs.RenderTask | null = null;
    setRendered(false);
    void (async () => {
      const page = await doc.getPage(pageIndex + 1);
      if (cancelled || !canvas.current) return;
      const base = page.getViewport({ scale: 1 });
      const viewport = page.getViewport({ scale: width / base.width });
      const target = canvas.current;
      target.width = Math.floor(viewport.width);
      target.height = Math.floor(viewport.height);
      setSize({ w: target.width, h: target.height });
      task = page.render({ canvas: target, viewport });
      await task.promise.catch(() => undefined);
      if (!cancelled) setRendered(true);
    })();
    return () => {
      cancelled = true;
      task?.cancel();
    };
  }, [doc, pageIndex, width]);

  return (
    <div className="es-page" style={{ width: size.w || width, height: size.h || undefined }}>
      <canvas
        ref={canvas}
        data-testid="es-page-canvas"
        data-page={pageIndex}
        data-rendered={rendered ? "yes" : "no"}
        onClick={(event) => {
          const rect = event.currentTarget.getBoundingClientRect();
          onPick?.(event.clientX - rect.left, event.clientY - rect.top, rect.width, rect.height);
        }}
      />
      {boxes.map((box, index) => (
        <div
          key={index}
          className="es-box"
          data-testid="es-placed-box"
          style={{
            left: `${box.x_norm * 100}%`,
            top: `${box.y_norm * 100}%`,
            width: `${box.w_norm * 100}%`,
            height: `${box.h_norm * 100}%`,
          }}
        >
          {box.image ? <img src={box.image} alt="" /> : null}
        </div>
      ))}
    </div>
  );
}
