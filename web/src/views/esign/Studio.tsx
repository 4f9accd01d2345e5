// The four-step studio: (1) the document, (2) the signers, (3) the signature placed on a page,
// (4) stamping the picture into the PDF (pdf-lib), then one local PAdES signature for the first
// signer, the signing request sent to the others, and the signed file to download.
import { PDFDocument } from "pdf-lib";
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { rawFileUrl, tessorinPdfUrl } from "../../shell/addresses";
import {
  bytesToBase64,
  placeField,
  statusLabel,
  stepBlocker,
  STUDIO_STEPS,
  type Envelope,
  type Signer,
  type StudioStep,
} from "./esign-rules";
import { openPdf, PdfPage, type PdfDocument, type PlacedBox } from "./PdfPage";
import { SignaturePad, type SignatureImage } from "./SignaturePad";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

async function stampSignature(bytes: Uint8Array, pageIndex: number, box: PlacedBox, png: string): Promise<Uint8Array> {
  const pdf = await PDFDocument.load(bytes);
  const image = await pdf.embedPng(png);
  const page = pdf.getPage(pageIndex);
  const { width, height } = page.getSize();
  page.drawImage(image, {
    x: box.x_norm * width,
    y: height - (box.y_norm + box.h_norm) * height,
    width: box.w_norm * width,
    height: box.h_norm * height,
  });
  // A classic cross-reference table: the signer appends its incremental update to it.
  return pdf.save({ useObjectStreams: false });
}

export function Studio({
  onDone,
  showToast,
  initialSource,
}: {
  onDone: () => void;
  showToast: (text: string) => void;
  /** A PDF another module handed over: loaded at once, the studio starting on the signers. */
  initialSource?: { uri: string; name: string } | null;
}) {
  const { tr, trf } = useI18n();
  const [step, setStep] = useState<StudioStep>("document");
  const [title, setTitle] = useState("");
  const [fileName, setFileName] = useState("");
  const [bytes, setBytes] = useState<Uint8Array | null>(null);
  const [doc, setDoc] = useState<PdfDocument | null>(null);
  const [pageIndex, setPageIndex] = useState(0);
  const [signers, setSigners] = useState<Signer[]>([{ id: "", name: "", email: "" }]);
  const [signature, setSignature] = useState<SignatureImage | null>(null);
  const [placement, setPlacement] = useState<{ page: number; box: PlacedBox } | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ envelope: Envelope; url: string } | null>(null);
  const onSignature = useCallback((image: SignatureImage | null) => setSignature(image), []);

  useEffect(() => {
    if (!bytes) return setDoc(null);
    let cancelled = false;
    openPdf(bytes)
      .then((opened) => !cancelled && setDoc(opened))
      .catch((failure) => showToast(errorText(failure)));
    return () => {
      cancelled = true;
    };
  }, [bytes, showToast]);

  // A handed-over PDF is read through the service and the studio goes on to the signers.
  useEffect(() => {
    if (!initialSource?.uri) return;
    let cancelled = false;
    const name = initialSource.name || initialSource.uri.split("/").pop() || "Szerzodes.pdf";
    void (async () => {
      try {
        const answer = await fetch(await rawFileUrl(initialSource.uri));
        if (!answer.ok) throw new Error(`${answer.status} ${await answer.text()}`);
        const read = new Uint8Array(await answer.arrayBuffer());
        if (cancelled) return;
        setFileName(name);
        setTitle(name.replace(/\.pdf$/i, ""));
        setBytes(read);
        setPageIndex(0);
        setPlacement(null);
        setStep("signers");
        showToast(trf("PDF betöltve a Tessorin-ba: {0}", "Loaded PDF into Tessorin: {0}", [name]));
      } catch (failure) {
        if (!cancelled) showToast(errorText(failure));
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [initialSource, showToast, trf]);

  const chooseFile = async (file: File | undefined) => {
    if (!file) return;
    setFileName(file.name);
    if (!title) setTitle(file.name.replace(/\.pdf$/i, ""));
    setBytes(new Uint8Array(await file.arrayBuffer()));
    setPageIndex(0);
    setPlacement(null);
  };

  const blocker = stepBlocker(step, { hasDocument: !!doc, signers, placed: !!placement && !!signature });
  const index = STUDIO_STEPS.indexOf(step);

  const signAll = async () => {
    if (!bytes || !placement || !signature) return;
    setBusy(true);
    try {
      const envelope = await api.tessorinCreateEnvelope({
        body: {
          title: title.trim() || fileName,
          source_file_name: fileName,
          signers: signers.map((s, i) => ({
            id: "",
            name: s.name.trim(),
            email: s.email.trim(),
            signing_order: i + 1,
          })),
          fields: [
            {
              id: "fld_1",
              signer_id: "sgn_1",
              field_type: "signature",
              page_index: placement.page,
              ...placement.box,
            },
          ],
        },
      });
      const stamped = await stampSignature(bytes, placement.page, placement.box, signature.png);
      await api.tessorinUploadPdf(envelope.id, {
        body: { file_name: fileName, pdf_base64: bytesToBase64(stamped) },
      });
      // This machine's digital ID signs for the first signer only, the one preparing the document;
      // signing for the others here would record signatures they never gave. They are sent the
      // signing request instead (a shareable PDF in the synchronised folder).
      const [own, ...others] = envelope.signers as Signer[];
      const signed = await api.tessorinSignLocal(envelope.id, {
        body: { signer_id: own.id, signer_name: own.name },
      });
      let latest = signed.envelope;
      if (others.length > 0) {
        const sent = await api.tessorinSendEnvelope(envelope.id, { body: { delivery_methods: ["link_file"] } });
        latest = sent.envelope ?? latest;
      }
      setResult({ envelope: latest, url: await tessorinPdfUrl(envelope.id) });
      showToast(
        others.length > 0
          ? trf(
              "Aláírva; a kérés kiküldve {0} további aláírónak.",
              "Signed; the request was sent to {0} more signer(s).",
              [others.length],
            )
          : tr("Aláírva.", "Signed."),
      );
    } catch (failure) {
      showToast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="es-studio" data-testid="es-studio">
      <ol className="es-steps">
        {STUDIO_STEPS.map((name, i) => (
          <li key={name} className={i === index ? "active" : i < index ? "done" : ""} data-testid={`es-step-${name}`}>
            {i + 1}.{" "}
            {
              {
                document: tr("Dokumentum", "Document"),
                signers: tr("Aláírók", "Signers"),
                fields: tr("Aláírás elhelyezése", "Place signature"),
                sign: tr("Aláírás", "Sign"),
              }[name]
            }
          </li>
        ))}
      </ol>

      {step === "document" ? (
        <div className="es-card">
          <label>
            {tr("PDF dokumentum", "PDF document")}
            <input
              data-testid="es-file"
              type="file"
              accept="application/pdf"
              onChange={(e) => void chooseFile(e.target.files?.[0])}
            />
          </label>
          <label>
            {tr("Cím", "Title")}
            <input data-testid="es-title" value={title} onChange={(e) => setTitle(e.target.value)} />
          </label>
          {doc ? (
            <p className="es-muted" data-testid="es-page-count">
              {trf("{0} oldal", "{0} pages", [doc.numPages])}
            </p>
          ) : null}
          {doc ? <PdfPage doc={doc} pageIndex={0} width={260} boxes={[]} /> : null}
        </div>
      ) : null}

      {step === "signers" ? (
        <div className="es-card">
          {signers.map((signer, i) => (
            <div className="es-row" key={i}>
              <input
                data-testid="es-signer-name"
                placeholder={tr("Név", "Name")}
                value={signer.name}
                onChange={(e) => setSigners((all) => all.map((s, k) => (k === i ? { ...s, name: e.target.value } : s)))}
              />
              <input
                data-testid="es-signer-email"
                placeholder="e-mail"
                value={signer.email}
                onChange={(e) =>
                  setSigners((all) => all.map((s, k) => (k === i ? { ...s, email: e.target.value } : s)))
                }
              />
              <button
                onClick={() => setSigners((all) => all.filter((_, k) => k !== i))}
                disabled={signers.length === 1}
              >
                {tr("Eltávolítás", "Remove")}
              </button>
            </div>
          ))}
          <button
            data-testid="es-signer-add"
            onClick={() => setSigners((all) => [...all, { id: "", name: "", email: "" }])}
          >
            {tr("Aláíró hozzáadása", "Add signer")}
          </button>
        </div>
      ) : null}

      {step === "fields" && doc ? (
        <div className="es-fields">
          <div className="es-card">
            <SignaturePad onChange={onSignature} />
            <p className="es-muted">
              {tr("Kattints az oldalra, ahová az aláírás kerüljön.", "Click the page where the signature goes.")}
            </p>
          </div>
          <div className="es-card">
            <div className="es-row">
              <button data-testid="es-page-prev" disabled={pageIndex === 0} onClick={() => setPageIndex((p) => p - 1)}>
                ‹
              </button>
              <span data-testid="es-page-label">
                {pageIndex + 1} / {doc.numPages}
              </span>
              <button
                data-testid="es-page-next"
                disabled={pageIndex + 1 >= doc.numPages}
                onClick={() => setPageIndex((p) => p + 1)}
              >
                ›
              </button>
            </div>
            <PdfPage
              doc={doc}
              pageIndex={pageIndex}
              width={520}
              boxes={placement && placement.page === pageIndex ? [{ ...placement.box, image: signature?.png }] : []}
              onPick={(x, y, w, h) => setPlacement({ page: pageIndex, box: placeField(x, y, w, h) })}
            />
          </div>
        </div>
      ) : null}

      {step === "sign" ? (
        <div className="es-card" data-testid="es-sign-step">
          <p>
            {trf("„{0}” – {1} aláíró, aláírás a(z) {2}. oldalon.", '"{0}" – {1} signer(s), signature on page {2}.', [
              title,
              signers.length,
              (placement?.page ?? 0) + 1,
            ])}
          </p>
          {result ? (
            <div className="es-row">
              <span
                className={`es-pill ${result.envelope.status}`}
                data-testid="es-result-status"
                data-status={result.envelope.status}
              >
                {statusLabel(result.envelope.status, tr)}
              </span>
              <a data-testid="es-download" href={result.url} download={`${fileName.replace(/\.pdf$/i, "")}_signed.pdf`}>
                {tr("Aláírt PDF letöltése", "Download signed PDF")}
              </a>
              <button onClick={onDone}>{tr("Vissza a listához", "Back to the list")}</button>
            </div>
          ) : (
            <button className="primary" data-testid="es-sign" disabled={busy} onClick={() => void signAll()}>
              {busy ? tr("Aláírás…", "Signing…") : tr("Pecsételés és aláírás", "Stamp and sign")}
            </button>
          )}
        </div>
      ) : null}

      <div className="es-row es-nav">
        <button data-testid="es-back" disabled={index === 0 || busy} onClick={() => setStep(STUDIO_STEPS[index - 1])}>
          {tr("Vissza", "Back")}
        </button>
        {blocker ? (
          <span className="es-muted" data-testid="es-blocker">
            {tr(...blocker)}
          </span>
        ) : null}
        {index < STUDIO_STEPS.length - 1 ? (
          <button
            className="primary"
            data-testid="es-next"
            disabled={!!blocker}
            onClick={() => setStep(STUDIO_STEPS[index + 1])}
          >
            {tr("Tovább", "Next")}
          </button>
        ) : null}
      </div>
    </div>
  );
}
