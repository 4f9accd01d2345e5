// Step 3: placing and sizing the fields. Tool chips choose the type, a select the signer it
// belongs to; a click on the page inserts, a drag moves or resizes, Ctrl/Cmd+D duplicates the
// selected field. Every change saves all fields of the envelope.
import { ChevronLeft, ChevronRight, Copy, FileSignature, PenLine, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { EnvelopeField } from "./esign-rules";
import { FieldLayer } from "./FieldLayer";
import { SignatureDialog } from "./SignatureDialog";
import { EnvelopePage } from "./PdfPage";
import { defaultStamp, stampImageSource } from "./stamp-fields";
import { saveFields } from "./studio-actions";
import {
  duplicateField,
  fieldSignerId,
  fieldTypeLabel,
  FIELD_TYPES,
  isDuplicateKey,
  kStudioZoom,
  newField,
  todayIso,
  type Box,
} from "./studio-rules";
import { ZoomButtons } from "./ZoomButtons";
import { useTessorin } from "./useTessorin";
import { Checkbox } from "../../components/Checkbox";
import { Select } from "../../components/Select";
import { NoEnvelope } from "./NoEnvelope";
import { namedOptions } from "../../components/select-options";
import { LabelledTextInput } from "../../components/LabelledText";
import { ToggleButton } from "../../components/ToggleButton";

export function FieldStep() {
  const ctl = useTessorin();
  const { tr, trf, envelope, fields, zoom, page, pageCount } = ctl;
  const signers = envelope?.signers ?? [];
  const latest = useRef<EnvelopeField[]>(fields);
  useEffect(() => {
    latest.current = fields;
  }, [fields]);
  const selected = fields.find((f) => f.id === ctl.selectedField);
  // The visual signature the placed image fields show can be made here, without leaving the studio.
  const [signatureDialog, setSignatureDialog] = useState(false);
  const stampUrl = stampImageSource(defaultStamp(ctl.state?.store?.stamps ?? [])) ?? "";

  const commit = (list: EnvelopeField[]) => {
    latest.current = list;
    ctl.setFields(list);
    void saveFields(ctl, list);
  };
  const insert = (type: (typeof FIELD_TYPES)[number], cx: number, cy: number) => {
    const field = newField(type, cx, cy, page, {
      signerId: fieldSignerId(ctl.target, signers),
      label: fieldTypeLabel(type, tr),
      myName: ctl.me.name,
      today: todayIso(),
      now: Date.now(),
    });
    ctl.setSelectedField(field.id);
    commit([...latest.current, field]);
  };
  const duplicate = () => {
    const source = latest.current.find((f) => f.id === ctl.selectedField);
    if (!source) return;
    const copy = duplicateField(source, Date.now(), Math.random());
    ctl.setSelectedField(copy.id);
    commit([...latest.current, copy]);
  };
  const remove = (id: string) => {
    ctl.setSelectedField("");
    commit(latest.current.filter((f) => f.id !== id));
  };
  const changeBox = (id: string, box: Box) => {
    const list = latest.current.map((f) => (f.id === id ? { ...f, ...box } : f));
    latest.current = list;
    ctl.setFields(list);
  };

  const duplicateRef = useRef(duplicate);
  useEffect(() => {
    duplicateRef.current = duplicate;
  });
  const hasSelection = !!selected;
  useEffect(() => {
    if (!hasSelection) return;
    const onKey = (event: KeyboardEvent) => {
      const focus = document.activeElement as HTMLElement | null;
      if (!isDuplicateKey(event, focus?.tagName, !!focus?.closest('[role="dialog"]'))) return;
      event.preventDefault();
      duplicateRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [hasSelection]);

  if (!envelope) {
    return <NoEnvelope />;
  }
  const signerName = (id: string) => signers.find((s) => s.id === id)?.name ?? id;

  return (
    <div className="es-field-step" data-testid="es-field-step">
      <div className="es-card es-field-tools">
        <div className="es-row">
          {FIELD_TYPES.map((type) => (
            <ToggleButton
              key={type}
              testId={`es-tool-${type}`}
              className="es-chip"
              pressed={ctl.tool === type}
              onClick={() => ctl.setTool(type)}
            >
              {fieldTypeLabel(type, tr)}
            </ToggleButton>
          ))}
          {signers.length > 1 ? (
            <Select
              testId="es-target-signer"
              value={fieldSignerId(ctl.target, signers)}
              onChange={ctl.setTarget}
              options={namedOptions(signers)}
            />
          ) : null}
        </div>
        <div className="es-row">
          <ZoomButtons
            zoom={zoom}
            range={kStudioZoom}
            onZoom={ctl.setZoom}
            testIds={{ out: "es-zoom-out", value: "es-zoom", in: "es-zoom-in" }}
          />
          <button
            aria-label={tr("Előző oldal", "Previous page")}
            data-testid="es-page-prev"
            disabled={page <= 0}
            onClick={() => ctl.setPage(Math.max(0, page - 1))}
          >
            <ChevronLeft size={14} />
          </button>
          <span data-testid="es-page-label">
            {page + 1} / {pageCount}
          </span>
          <button
            aria-label={tr("Következő oldal", "Next page")}
            data-testid="es-page-next"
            disabled={page + 1 >= pageCount}
            onClick={() => ctl.setPage(Math.min(pageCount - 1, page + 1))}
          >
            <ChevronRight size={14} />
          </button>
          <button data-testid="es-insert-mine" onClick={() => insert("signature", 0.5, 0.72)}>
            <PenLine size={14} /> {tr("Saját aláírás beszúrása", "Insert My Signature")}
          </button>
          <button data-testid="es-field-new-stamp" onClick={() => setSignatureDialog(true)}>
            <FileSignature size={14} /> {tr("Vizuális aláírás készítése", "Create visual signature")}
          </button>
        </div>
      </div>
      <div className="es-field-main">
        <div className="es-stage-scroll">
          <div className="es-stage" style={{ width: `${zoom * 100}%`, maxWidth: `${zoom * 840}px` }}>
            <EnvelopePage
              envelopeId={envelope.id}
              updatedAt={envelope.updated_at_ms}
              pageIndex={page}
              active={ctl.mode === "wizard"}
              onPageCount={ctl.setPageCount}
              testId="es-page-canvas"
            >
              <FieldLayer
                fields={fields.filter((f) => f.page_index === page)}
                signers={signers}
                stampUrl={stampUrl}
                caption={ctl.caption}
                selected={ctl.selectedField}
                editable
                onSelect={ctl.setSelectedField}
                onChange={changeBox}
                onCommit={() => void saveFields(ctl, latest.current)}
                onInsert={(x, y) => insert(ctl.tool, x, y)}
                onDragState={ctl.setDragging}
              />
            </EnvelopePage>
          </div>
        </div>
        <aside className="es-card es-side" data-testid="es-side">
          <Checkbox
            className="es-check"
            testId="es-caption"
            checked={ctl.caption}
            onChange={ctl.setCaption}
            label={tr("Felirat az aláírás alatt", "Caption under the signature")}
          />
          <p className="es-muted">{trf("{0} mező elhelyezve", "{0} fields placed", [fields.length])}</p>
          {selected ? (
            <div className="es-selected" data-testid="es-selected">
              <strong data-testid="es-selected-label">{selected.label}</strong>
              <span className="es-muted">{signerName(selected.signer_id)}</span>
              <LabelledTextInput
                label={tr("Érték", "Value")}
                testId="es-field-value"
                value={selected.value}
                onValue={(value) =>
                  ctl.setFields(
                    (latest.current = latest.current.map((f) => (f.id === selected.id ? { ...f, value } : f))),
                  )
                }
                onBlur={() => void saveFields(ctl, latest.current, true)}
              />
              <span className="es-muted" data-testid="es-field-size">
                {Math.round(selected.w_norm * 100)}% × {Math.round(selected.h_norm * 100)}%
              </span>
              <div className="es-row">
                <button data-testid="es-field-duplicate" onClick={duplicate}>
                  <Copy size={13} /> {tr("Másolat", "Duplicate")}
                </button>
                <button data-testid="es-field-delete" onClick={() => remove(selected.id)}>
                  <Trash2 size={13} /> {tr("Törlés", "Delete")}
                </button>
              </div>
            </div>
          ) : (
            <p className="es-muted">
              {tr(
                "Kattints az oldalra a mező beszúrásához, vagy válassz ki egy mezőt.",
                "Click the page to insert a field, or select one.",
              )}
            </p>
          )}
        </aside>
      </div>
      {signatureDialog ? (
        <SignatureDialog
          displayName={ctl.me.name}
          notify={ctl.notify}
          onClose={() => setSignatureDialog(false)}
          onSaved={() => void ctl.reload()}
        />
      ) : null}
    </div>
  );
}
