// A signature as a picture: drawn with the pointer (perfect-freehand strokes), typed in a
// handwriting-like font, or an uploaded image. Each change hands the PNG data URL (and, for a
// drawing, the SVG text) to the caller.
import { getStroke } from "perfect-freehand";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { outlineToPath } from "./esign-rules";

const kWidth = 360;
const kHeight = 120;

export interface SignatureImage {
  png: string;
  svg: string;
  kind: "drawn" | "typed" | "uploaded";
}

function pngOf(draw: (context: CanvasRenderingContext2D) => void): string {
  const canvas = document.createElement("canvas");
  canvas.width = kWidth;
  canvas.height = kHeight;
  const context = canvas.getContext("2d");
  if (!context) return "";
  draw(context);
  return canvas.toDataURL("image/png");
}

export function SignaturePad({ onChange }: { onChange: (image: SignatureImage | null) => void }) {
  const { tr } = useI18n();
  const [mode, setMode] = useState<"drawn" | "typed" | "uploaded">("drawn");
  const [strokes, setStrokes] = useState<number[][][]>([]);
  const [typed, setTyped] = useState("");
  const drawing = useRef<number[][] | null>(null);
  const [live, setLive] = useState<number[][] | null>(null);

  const paths = [...strokes, ...(live ? [live] : [])].map((points) =>
    outlineToPath(getStroke(points, { size: 5, thinning: 0.6, smoothing: 0.5, streamline: 0.5 })),
  );

  useEffect(() => {
    if (mode !== "drawn") return;
    if (strokes.length === 0) return onChange(null);
    const outlines = strokes.map((points) => outlineToPath(getStroke(points, { size: 5, thinning: 0.6 })));
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${kWidth} ${kHeight}">${outlines
      .map((d) => `<path d="${d}" fill="#111827"/>`)
      .join("")}</svg>`;
    const png = pngOf((context) => {
      context.fillStyle = "#111827";
      for (const d of outlines) context.fill(new Path2D(d));
    });
    onChange({ png, svg, kind: "drawn" });
  }, [strokes, mode, onChange]);

  useEffect(() => {
    if (mode !== "typed") return;
    if (!typed.trim()) return onChange(null);
    const png = pngOf((context) => {
      context.fillStyle = "#111827";
      context.font = "italic 44px 'Brush Script MT', 'Segoe Script', cursive";
      context.textBaseline = "middle";
      context.fillText(typed, 12, kHeight / 2, kWidth - 24);
    });
    onChange({ png, svg: "", kind: "typed" });
  }, [typed, mode, onChange]);

  const point = (event: React.PointerEvent<SVGSVGElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return [
      ((event.clientX - rect.left) / rect.width) * kWidth,
      ((event.clientY - rect.top) / rect.height) * kHeight,
      event.pressure || 0.5,
    ];
  };

  const upload = (file: File | undefined) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      const image = new Image();
      image.onload = () => {
        const png = pngOf((context) => {
          const scale = Math.min(kWidth / image.width, kHeight / image.height);
          context.drawImage(image, 0, 0, image.width * scale, image.height * scale);
        });
        onChange({ png, svg: "", kind: "uploaded" });
      };
      image.src = String(reader.result);
    };
    reader.readAsDataURL(file);
  };

  return (
    <div className="es-pad-box">
      <div className="es-tabs small">
        {(["drawn", "typed", "uploaded"] as const).map((m) => (
          <button
            key={m}
            data-testid={`es-pad-mode-${m}`}
            className={mode === m ? "active" : ""}
            onClick={() => {
              setMode(m);
              onChange(null);
            }}
          >
            {m === "drawn"
              ? tr("Rajzolt", "Drawn")
              : m === "typed"
                ? tr("Gépelt", "Typed")
                : tr("Feltöltött", "Uploaded")}
          </button>
        ))}
      </div>
      {mode === "drawn" ? (
        <>
          <svg
            data-testid="es-pad"
            className="es-pad"
            viewBox={`0 0 ${kWidth} ${kHeight}`}
            onPointerDown={(event) => {
              event.currentTarget.setPointerCapture(event.pointerId);
              drawing.current = [point(event)];
              setLive(drawing.current);
            }}
            onPointerMove={(event) => {
              if (!drawing.current) return;
              drawing.current = [...drawing.current, point(event)];
              setLive(drawing.current);
            }}
            onPointerUp={() => {
              const done = drawing.current;
              drawing.current = null;
              setLive(null);
              if (done && done.length > 1) setStrokes((all) => [...all, done]);
            }}
          >
            {paths.map((d, index) => (
              <path key={index} d={d} />
            ))}
          </svg>
          <button data-testid="es-pad-clear" onClick={() => setStrokes([])}>
            {tr("Törlés", "Clear")}
          </button>
        </>
      ) : mode === "typed" ? (
        <input
          data-testid="es-pad-typed"
          value={typed}
          placeholder={tr("Írd be a neved", "Type your name")}
          onChange={(event) => setTyped(event.target.value)}
        />
      ) : (
        <input
          data-testid="es-pad-upload"
          type="file"
          accept="image/png,image/jpeg"
          onChange={(e) => upload(e.target.files?.[0])}
        />
      )}
    </div>
  );
}
