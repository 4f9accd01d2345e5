// The fields drawn over a page. In the editor a click on the page inserts a field, pressing on a
// field moves it and pressing on one of its handles resizes it; the change is saved when the
// pointer is released after a real drag (more than 3 px). A click that follows a drag within
// 80 ms is the drag's own release and inserts nothing.
import {
  useEffect,
  useRef,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { EnvelopeField, Signer } from "./esign-rules";
import {
  dragMoved,
  fieldText,
  isImageType,
  kClickAfterDragMs,
  moveBox,
  resizeBox,
  roleColour,
  type Box,
  type Handle,
} from "./studio-rules";

interface Drag {
  id: string;
  kind: "move" | Handle;
  x0: number;
  y0: number;
  start: Box;
  width: number;
  height: number;
  moved: boolean;
}

const kHandles: Handle[] = ["nw", "e", "s", "se"];

export function FieldLayer({
  fields,
  signers,
  stampUrl,
  caption,
  selected,
  editable,
  onSelect,
  onChange,
  onCommit,
  onInsert,
  onDragState,
}: {
  /** The fields of the page shown. */
  fields: EnvelopeField[];
  signers: Signer[];
  /** The default visual signature, drawn into image fields. */
  stampUrl: string;
  caption: boolean;
  selected?: string;
  editable: boolean;
  onSelect?: (id: string) => void;
  /** A field's box while it is dragged. */
  onChange?: (id: string, box: Box) => void;
  /** A drag that moved ended: the fields are saved. */
  onCommit?: () => void;
  /** A click on the page at (x, y), fractions of the page. */
  onInsert?: (x: number, y: number) => void;
  onDragState?: (running: boolean) => void;
}) {
  const layer = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const lastDragEnd = useRef(-Infinity);
  const handlers = useRef({ onChange, onCommit, onDragState });
  useEffect(() => {
    handlers.current = { onChange, onCommit, onDragState };
  });
  const detach = useRef<(() => void) | null>(null);
  useEffect(() => () => detach.current?.(), []);

  const begin = (event: ReactPointerEvent, field: EnvelopeField, kind: Drag["kind"]) => {
    if (!editable || event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    onSelect?.(field.id);
    const rect = layer.current?.getBoundingClientRect();
    if (!rect || rect.width === 0 || rect.height === 0) return;
    drag.current = {
      id: field.id,
      kind,
      x0: event.clientX,
      y0: event.clientY,
      start: { x_norm: field.x_norm, y_norm: field.y_norm, w_norm: field.w_norm, h_norm: field.h_norm },
      width: rect.width,
      height: rect.height,
      moved: false,
    };
    handlers.current.onDragState?.(true);
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      const dxPx = e.clientX - d.x0;
      const dyPx = e.clientY - d.y0;
      if (!d.moved && !dragMoved(dxPx, dyPx)) return;
      d.moved = true;
      const dx = dxPx / d.width;
      const dy = dyPx / d.height;
      const box = d.kind === "move" ? moveBox(d.start, dx, dy) : resizeBox(d.start, d.kind, dx, dy);
      handlers.current.onChange?.(d.id, box);
    };
    const end = () => {
      const d = drag.current;
      drag.current = null;
      detach.current?.();
      handlers.current.onDragState?.(false);
      if (d?.moved) {
        lastDragEnd.current = performance.now();
        handlers.current.onCommit?.();
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    detach.current = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      detach.current = null;
    };
  };

  const nameOf = (id: string) => signers.find((s) => s.id === id)?.name ?? "";
  const roleOf = (id: string) => signers.find((s) => s.id === id)?.role;

  return (
    <div
      ref={layer}
      className={`es-field-layer ${editable ? "editable" : ""}`}
      data-testid="es-field-layer"
      onClick={(event) => {
        if (!editable || !onInsert) return;
        if (performance.now() - lastDragEnd.current < kClickAfterDragMs) return;
        const rect = event.currentTarget.getBoundingClientRect();
        onInsert((event.clientX - rect.left) / rect.width, (event.clientY - rect.top) / rect.height);
      }}
    >
      {fields.map((field) => {
        const signerName = nameOf(field.signer_id);
        const image = isImageType(field.field_type);
        return (
          <div
            key={field.id}
            className={`es-field ${selected === field.id ? "selected" : ""} type-${field.field_type}`}
            data-testid="es-field"
            data-id={field.id}
            data-type={field.field_type}
            style={{
              left: `${field.x_norm * 100}%`,
              top: `${field.y_norm * 100}%`,
              width: `${field.w_norm * 100}%`,
              height: `${field.h_norm * 100}%`,
              borderColor: roleColour(roleOf(field.signer_id)),
            }}
            onPointerDown={(event) => begin(event, field, "move")}
            onClick={(event) => event.stopPropagation()}
            // In the studio a field is chosen from the keyboard too (Tab, then Enter or Space),
            // so that its value, duplicate and delete are within reach without a pointer.
            {...(editable && onSelect
              ? {
                  role: "button",
                  tabIndex: 0,
                  "aria-pressed": selected === field.id,
                  "aria-label": `${field.label || field.field_type}${signerName ? ` · ${signerName}` : ""}`,
                  onKeyDown: (event: ReactKeyboardEvent) => {
                    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
                    event.preventDefault();
                    onSelect(field.id);
                  },
                }
              : {})}
          >
            {image && stampUrl ? (
              <>
                <img src={stampUrl} alt="" draggable={false} />
                {caption ? <span className="es-field-caption">{`${signerName} · Quendrial PAdES`}</span> : null}
              </>
            ) : (
              <span className="es-field-text">{fieldText(field, signerName)}</span>
            )}
            {editable && selected === field.id
              ? kHandles.map((handle) => (
                  <span
                    key={handle}
                    className={`es-handle ${handle}`}
                    data-testid={`es-handle-${handle}`}
                    onPointerDown={(event) => begin(event, field, handle)}
                  />
                ))
              : null}
          </div>
        );
      })}
    </div>
  );
}
