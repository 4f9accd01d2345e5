// One page of an envelope's PDF drawn by pdf.js onto a canvas. Each canvas has its own render
// slot: a new request cancels the running render and waits for it, and a request overtaken by a
// newer one stops at its next step, so quick page turns never paint an old page last. pdf.js
// itself loads with the first page drawn, not with the e-signature view.
import type * as Pdfjs from "pdfjs-dist";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { tessorinPdfUrl } from "../../shell/addresses";
import { errorText } from "../../components/error-text";

let pdfjsLoad: Promise<typeof Pdfjs> | null = null;

/** pdf.js with its worker's address set; loaded once, again after a failed load. */
export function loadPdfjs(): Promise<typeof Pdfjs> {
  pdfjsLoad ??= Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.min.mjs?url")])
    .then(([pdfjs, worker]) => {
      pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
      return pdfjs;
    })
    .catch((failure: unknown) => {
      pdfjsLoad = null;
      throw failure;
    });
  return pdfjsLoad;
}

export interface RenderSlot {
  sequence: number;
  task: Pdfjs.RenderTask | null;
}

export const newRenderSlot = (): RenderSlot => ({ sequence: 0, task: null });

class Superseded extends Error {}

const isCancel = (failure: unknown) =>
  failure instanceof Superseded ||
  (failure as { name?: string })?.name === "RenderingCancelledException" ||
  (failure as { name?: string })?.name === "AbortException";

/** Renders page `pageIndex + 1` (clamped to the document) of the PDF at `url` into `canvas`.
 *  Answers the page count, or null when a newer request took over. */
export async function renderIntoSlot(
  slot: RenderSlot,
  canvas: HTMLCanvasElement,
  url: string,
  pageIndex: number,
): Promise<number | null> {
  const pdfjs = await loadPdfjs();
  const sequence = ++slot.sequence;
  const running = slot.task;
  if (running) {
    running.cancel();
    await running.promise.catch(() => undefined);
    if (slot.task === running) slot.task = null;
  }
  if (sequence !== slot.sequence) return null;
  const stale = () => {
    if (sequence !== slot.sequence) throw new Superseded();
  };
  const separator = url.includes("?") ? "&" : "?";
  const loading = pdfjs.getDocument({ url: `${url}${separator}t=${Date.now()}` });
  try {
    const doc = await loading.promise;
    stale();
    const count = doc.numPages;
    const shown = Math.min(Math.max(pageIndex + 1, 1), count);
    const page = await doc.getPage(shown);
    stale();
    const viewport = page.getViewport({ scale: 1.5 });
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    const task = page.render({ canvas, viewport });
    slot.task = task;
    try {
      await task.promise;
    } finally {
      if (slot.task === task) slot.task = null;
    }
    stale();
    return count;
  } finally {
    // The document is read afresh on each request; the loaded copy is let go once painted.
    if (sequence !== slot.sequence) void loading.destroy();
  }
}

/** A canvas showing one page of an envelope, with an overlay (the fields) drawn over it. */
export function EnvelopePage({
  envelopeId,
  updatedAt,
  pageIndex,
  active,
  onPageCount,
  testId,
  children,
}: {
  envelopeId: string;
  updatedAt: number;
  pageIndex: number;
  /** Rendering runs only while the wizard shows the page. */
  active: boolean;
  onPageCount: (count: number) => void;
  testId: string;
  children?: ReactNode;
}) {
  const { trf } = useI18n();
  const canvas = useRef<HTMLCanvasElement>(null);
  const slot = useRef<RenderSlot>(newRenderSlot());
  const [error, setError] = useState("");
  const [rendered, setRendered] = useState(false);
  const countRef = useRef(onPageCount);
  useEffect(() => {
    countRef.current = onPageCount;
  });

  useEffect(() => {
    if (!active || !envelopeId || !canvas.current) return;
    const target = canvas.current;
    let current = true;
    setRendered(false);
    void (async () => {
      try {
        const url = await tessorinPdfUrl(envelopeId);
        const count = await renderIntoSlot(slot.current, target, url, pageIndex);
        if (!current || count === null) return;
        setError("");
        setRendered(true);
        countRef.current(count);
      } catch (failure) {
        if (!current || isCancel(failure)) return;
        setError(errorText(failure));
      }
    })();
    return () => {
      current = false;
    };
  }, [active, envelopeId, updatedAt, pageIndex]);

  return (
    <div className="es-page-wrap">
      <div className="es-page">
        <canvas ref={canvas} data-testid={testId} data-page={pageIndex} data-rendered={rendered ? "yes" : "no"} />
        {children}
      </div>
      {error ? (
        <p className="es-error" data-testid="es-render-error">
          {trf(
            "PDF előnézet nem érhető el — tölts fel PDF-et az 1. lépésben ({0}).",
            "PDF preview unavailable — upload a PDF in Step 1 ({0}).",
            [error],
          )}
        </p>
      ) : null}
    </div>
  );
}

export type PdfDocument = Pdfjs.PDFDocumentProxy;

/** Opens a PDF held in memory (pdf.js takes a copy of the buffer). */
export async function openPdf(bytes: Uint8Array): Promise<PdfDocument> {
  const pdfjs = await loadPdfjs();
  return pdfjs.getDocument({ data: bytes.slice() }).promise;
}
