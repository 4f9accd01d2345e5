// Drawing a signature with the pointer: each stroke's outline comes from perfect-freehand and is
// shown as a filled path in a 360 × 120 drawing space. `FreehandPad` shows strokes its caller
// keeps; `SignaturePad` is the small self-contained picker (drawn, typed or uploaded) that hands
// a PNG data URL (and, for a drawing, the SVG text) to its caller.
import { getStroke } from "perfect-freehand";
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { drawnSignatureSvg, kDefaultInk, kPadHeight, kPadWidth, outlinePath } from "./tools-rules";
import { TextInput } from "../../components/TextInput";
import { TabStrip } from "../../components/TabStrip";
import { FileInput } from "../../components/FileInput";

export const kStrokeOptions = { size: 5.5, thinning: 0.55, smoothing: 0.5, streamline: 0.5 };

/** The filled outline path of one stroke of points (x, y, pressure). */
export function strokePath(points: number[][]): string {
  return points.length === 0 ? "" : outlinePath(getStroke(points, kStrokeOptions));
}

export interface SignatureImage {
  png: string;
  svg: string;
  kind: "drawn" | "typed" | "uploaded";
}

/** The strokes drawn on a pad and the one in progress, with the pad's handlers that record them:
 *  a finished stroke with at least one point joins the drawn ones. */
export function useFreehandStrokes() {
  const [strokes, setStrokes] = useState<number[][][]>([]);
  const [current, setCurrent] = useState<number[][] | null>(null);
  const currentRef = useRef<number[][] | null>(null);
  const pad = {
    strokes,
    current,
    onStart: (point: number[]) => {
      currentRef.current = [point];
      setCurrent(currentRef.current);
    },
    onMove: (point: number[]) => {
      if (!currentRef.current) return;
      currentRef.current = [...currentRef.current, point];
      setCurrent(currentRef.current);
    },
    onEnd: () => {
      const done = currentRef.current;
      currentRef.current = null;
      setCurrent(null);
      if (done && done.length > 0) setStrokes((all) => [...all, done]);
    },
  };
  const clear = () => {
    currentRef.current = null;
    setCurrent(null);
    setStrokes([]);
  };
  return { strokes, current, pad, clear };
}

/** The pad: pressing starts a stroke (replacing one still in progress), moving with the primary
 *  button adds points, releasing over the pad ends it. A stroke released outside the pad stays
 *  in progress. */
export function FreehandPad({
  strokes,
  current,
  ink,
  onStart,
  onMove,
  onEnd,
  testId = "es-pad",
}: {
  strokes: number[][][];
  current: number[][] | null;
  ink: string;
  onStart: (point: number[]) => void;
  onMove: (point: number[]) => void;
  onEnd: () => void;
  testId?: string;
}) {
  const point = (event: React.PointerEvent<SVGSVGElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return [
      ((event.clientX - rect.left) * kPadWidth) / (rect.width || kPadWidth),
      ((event.clientY - rect.top) * kPadHeight) / (rect.height || kPadHeight),
      event.pressure || 0.5,
    ];
  };
  return (
    <svg
      data-testid={testId}
      className="es-pad"
      viewBox={`0 0 ${kPadWidth} ${kPadHeight}`}
      style={{ touchAction: "none" }}
      onPointerDown={(event) => {
        event.preventDefault();
        onStart(point(event));
      }}
      onPointerMove={(event) => {
        if (event.buttons & 1) onMove(point(event));
      }}
      onPointerUp={() => onEnd()}
    >
      {[...strokes, ...(current ? [current] : [])].map((points, index) => (
        <path key={index} d={strokePath(points)} style={{ fill: ink }} />
      ))}
    </svg>
  );
}

function pngOf(draw: (context: CanvasRenderingContext2D) => void): string {
  const canvas = document.createElement("canvas");
  canvas.width = kPadWidth;
  canvas.height = kPadHeight;
  const context = canvas.getContext("2d");
  if (!context) return "";
  draw(context);
  return canvas.toDataURL("image/png");
}

/** A compact signature picker for places that take one picture at once. */
export function SignaturePad({ onChange }: { onChange: (image: SignatureImage | null) => void }) {
  const { tr } = useI18n();
  const [mode, setMode] = useState<"drawn" | "typed" | "uploaded">("drawn");
  const { strokes, pad, clear } = useFreehandStrokes();
  const [typed, setTyped] = useState("");

  useEffect(() => {
    if (mode !== "drawn") return;
    if (strokes.length === 0) return onChange(null);
    const paths = strokes.map(strokePath);
    const svg = drawnSignatureSvg(paths, kDefaultInk);
    const png = pngOf((context) => {
      context.fillStyle = kDefaultInk;
      for (const d of paths) context.fill(new Path2D(d));
    });
    onChange({ png, svg, kind: "drawn" });
  }, [strokes, mode, onChange]);

  useEffect(() => {
    if (mode !== "typed") return;
    if (!typed.trim()) return onChange(null);
    const png = pngOf((context) => {
      context.fillStyle = kDefaultInk;
      context.font = "italic 44px 'Brush Script MT', 'Segoe Script', cursive";
      context.textBaseline = "middle";
      context.fillText(typed, 12, kPadHeight / 2, kPadWidth - 24);
    });
    onChange({ png, svg: "", kind: "typed" });
  }, [typed, mode, onChange]);

  const upload = (file: File | undefined) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => {
      const image = new Image();
      image.onload = () => {
        const png = pngOf((context) => {
          const scale = Math.min(kPadWidth / image.width, kPadHeight / image.height);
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
      <TabStrip
        className="es-tabs small"
        tabs={[
          { id: "drawn", label: tr("Rajzolt", "Drawn"), testId: "es-pad-mode-drawn" },
          { id: "typed", label: tr("Gépelt", "Typed"), testId: "es-pad-mode-typed" },
          { id: "uploaded", label: tr("Feltöltött", "Uploaded"), testId: "es-pad-mode-uploaded" },
        ]}
        value={mode}
        onChange={(m) => {
          setMode(m);
          onChange(null);
        }}
      />
      {mode === "drawn" ? (
        <>
          <FreehandPad {...pad} ink={kDefaultInk} />
          <button data-testid="es-pad-clear" onClick={clear}>
            {tr("Törlés", "Clear")}
          </button>
        </>
      ) : mode === "typed" ? (
        <TextInput
          testId="es-pad-typed"
          value={typed}
          placeholder={tr("Írd be a neved", "Type your name")}
          onValue={setTyped}
        />
      ) : (
        <FileInput testId="es-pad-upload" accept="image/png,image/jpeg" onFiles={(files) => upload(files[0])} />
      )}
    </div>
  );
}
