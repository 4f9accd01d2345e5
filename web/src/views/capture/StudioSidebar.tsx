// The studio's side panel: the inspector of the selected shape and the layer list with each
// layer's shapes.
import { ChevronDown, ChevronRight, Eye, EyeOff, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { LabelledTextInput } from "../../components/LabelledText";
import { clamp, shapeLabel, type Layer, type Shape } from "./studio-document";
import { StudioButtons } from "./StudioButtons";

export interface SidebarProps {
  /** Whether the layer list starts open (on phones it starts closed to leave room for the canvas). */
  layersOpen: boolean;
  layers: Layer[];
  activeLayerId: string;
  selected: { layerId: string; shapeId: string } | null;
  selectedShape: Shape | undefined;
  onSelectLayer: (id: string) => void;
  onSelectShape: (layerId: string, shapeId: string) => void;
  onAddLayer: () => void;
  onToggleLayer: (id: string) => void;
  onDeleteLayer: (id: string) => void;
  onRemoveShape: (layerId: string, shapeId: string) => void;
  onChangeShape: (change: Partial<Shape>) => void;
  onReorder: (step: 1 | -1) => void;
  onDuplicate: () => void;
  onDelete: () => void;
}

export function StudioSidebar(props: SidebarProps) {
  const { tr, isHu } = useI18n();
  const shape = props.selectedShape;
  const [layersOpen, setLayersOpen] = useState(props.layersOpen);
  return (
    <aside className="om-side" data-testid="om-side">
      {shape && (
        <section className="om-inspector" data-testid="om-inspector">
          <h4>{tr("Kijelölt elem", "Selected shape")}</h4>
          {shape.tool === "text" && (
            <LabelledTextInput
              label={tr("Szöveg", "Text")}
              className="pj-input"
              testId="om-insp-text"
              value={shape.text ?? ""}
              onValue={(text) => props.onChangeShape({ text })}
            />
          )}
          {inspectorNumbers(shape.tool, tr).map((field) => (
            <NumberField
              key={field.key}
              label={field.label}
              testId={field.testId}
              value={shape[field.key] ?? field.fallback}
              range={field.range}
              onValue={(value) => props.onChangeShape({ [field.key]: value })}
            />
          ))}
          <div className="pj-row">
            <StudioButtons
              actions={[
                { label: tr("Előrébb", "Forward"), onClick: () => props.onReorder(1) },
                { label: tr("Hátrébb", "Backward"), onClick: () => props.onReorder(-1) },
              ]}
            />
          </div>
          <div className="pj-row">
            <StudioButtons
              actions={[
                { testId: "om-duplicate", label: tr("Másolat", "Duplicate"), onClick: props.onDuplicate },
                { testId: "om-delete-shape", label: tr("Törlés", "Delete"), onClick: props.onDelete, danger: true },
              ]}
            />
          </div>
        </section>
      )}
      <section className="om-layers">
        <div className="pj-row">
          <button
            className="om-layers-toggle pj-grow"
            data-testid="om-layers-toggle"
            aria-expanded={layersOpen}
            onClick={() => setLayersOpen((open) => !open)}
          >
            {layersOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            <h4>{tr("Rétegek", "Layers")}</h4>
          </button>
          <button
            className="pj-btn"
            data-testid="om-layer-add"
            title={tr("Új réteg", "New layer")}
            onClick={props.onAddLayer}
          >
            <Plus size={14} />
          </button>
        </div>
        {layersOpen &&
          [...props.layers].reverse().map((layer) => (
            <div
              key={layer.id}
              className={`om-layer ${layer.id === props.activeLayerId ? "on" : ""}`}
              data-testid="om-layer"
              data-id={layer.id}
              data-visible={layer.visible}
            >
              <div className="pj-row">
                <button className="om-layer-name pj-grow" onClick={() => props.onSelectLayer(layer.id)}>
                  {layer.name}{" "}
                  <span className="om-muted">
                    · {layer.kind === "raster" ? tr("kép", "image") : layer.shapes.length}
                  </span>
                </button>
                <button
                  className="pj-btn"
                  data-testid="om-layer-toggle"
                  title={layer.visible ? tr("Elrejtés", "Hide") : tr("Megjelenítés", "Show")}
                  onClick={() => props.onToggleLayer(layer.id)}
                >
                  {layer.visible ? <Eye size={14} /> : <EyeOff size={14} />}
                </button>
                <button
                  className="pj-btn"
                  title={tr("Réteg törlése", "Delete layer")}
                  disabled={props.layers.length <= 1}
                  onClick={() => props.onDeleteLayer(layer.id)}
                >
                  <Trash2 size={14} />
                </button>
              </div>
              {layer.shapes.map((s) => (
                <div
                  key={s.id}
                  className={`om-shape-row ${props.selected?.shapeId === s.id ? "on" : ""}`}
                  data-testid="om-shape-row"
                >
                  <button className="pj-grow" onClick={() => props.onSelectShape(layer.id, s.id)}>
                    {shapeLabel(s, !isHu)}
                  </button>
                  <button title={tr("Eltávolítás", "Remove")} onClick={() => props.onRemoveShape(layer.id, s.id)}>
                    ×
                  </button>
                </div>
              ))}
            </div>
          ))}
      </section>
    </aside>
  );
}

/** The number boxes the inspector shows for a tool: a step's number and size, a text's font size,
 *  any other shape's line width. */
function inspectorNumbers(tool: Shape["tool"], tr: (hu: string, en: string) => string) {
  const fields: {
    key: "stepNumber" | "stepRadius" | "fontSize" | "size";
    label: string;
    testId?: string;
    fallback: number;
    range: readonly [number, number];
  }[] =
    tool === "step"
      ? [
          { key: "stepNumber", label: tr("Szám", "Number"), testId: "om-insp-number", fallback: 1, range: [1, 999] },
          {
            key: "stepRadius",
            label: tr("Méret", "Size"),
            testId: "om-insp-step-size",
            fallback: 24,
            range: [14, 64],
          },
        ]
      : tool === "text"
        ? [
            {
              key: "fontSize",
              label: tr("Betűméret", "Font size"),
              testId: "om-insp-font",
              fallback: 26,
              range: [14, 96],
            },
          ]
        : [{ key: "size", label: tr("Vastagság", "Width"), testId: "om-insp-width", fallback: 2, range: [2, 24] }];
  return fields;
}

/** A number of the inspector, held within its range. What is typed is kept as typed while it is
 *  out of range (a "3" on the way to "30" in a field that starts at 14), and every value inside
 *  the range goes to the shape at once; leaving the field puts an out-of-range value back into
 *  the range (an emptied field changes nothing). Clamping each keystroke would turn that "3" into 14 and leave "30" untypable. */
function NumberField(props: {
  label: string;
  testId?: string;
  value: number;
  range: readonly [number, number];
  onValue: (value: number) => void;
}) {
  const [low, high] = props.range;
  const [typed, setTyped] = useState<string | null>(null);
  const inRange = (text: string) => {
    const value = Number(text);
    return text.trim() !== "" && Number.isInteger(value) && value >= low && value <= high;
  };
  return (
    <label>
      {props.label}
      <input
        type="number"
        className="pj-input"
        data-testid={props.testId}
        min={low}
        max={high}
        value={typed ?? props.value}
        onChange={(e) => {
          const text = e.target.value;
          setTyped(text);
          if (inRange(text) && Number(text) !== props.value) props.onValue(Number(text));
        }}
        onBlur={() => {
          // An emptied field leaves the shape as it was.
          if (typed !== null && typed.trim() !== "" && !inRange(typed)) {
            const value = clamp(Number(typed), low, high);
            if (value !== props.value) props.onValue(value);
          }
          setTyped(null);
        }}
      />
    </label>
  );
}
