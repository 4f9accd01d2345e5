// The signature dialog: draw a signature on the pad, type it in one of four styles, or import an
// SVG or picture. The saved stamp becomes the default visual signature.
import { useCallback, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { bytesToBase64, type Stamp } from "./esign-rules";
import { FreehandPad, strokePath, useFreehandStrokes } from "./SignaturePad";
import { storeDefaultStamp } from "./stamp-fields";
import {
  drawnSignatureSvg,
  INK_COLOURS,
  isSvgFile,
  kDefaultInk,
  TYPED_STYLES,
  typedSignatureSvg,
  uploadedStampBody,
  type TypedStyle,
} from "./tools-rules";
import { TextInput } from "../../components/TextInput";
import { TabStrip } from "../../components/TabStrip";
import { FileInput } from "../../components/FileInput";
import type { Notify } from "./tool-tab";
import { errorText } from "../../components/error-text";
import { useBusyAction } from "../../components/useBusyAction";

/** The dialog's foot under a drawn or typed signature: its own buttons, then the save button. */
function SaveFoot({ disabled, onSave, children }: { disabled: boolean; onSave: () => void; children?: ReactNode }) {
  const { tr } = useI18n();
  return (
    <div className="modal-foot">
      {children}
      <button className="primary" data-testid="es-sig-save" disabled={disabled} onClick={onSave}>
        {tr("Mentés", "Save")}
      </button>
    </div>
  );
}

export type SignatureMode = "draw" | "type" | "upload";

export function SignatureDialog({
  initialMode = "draw",
  displayName,
  notify,
  onClose,
  onSaved,
}: {
  initialMode?: SignatureMode;
  /** The user's name as a signer: the typed name's start and the default label. */
  displayName: string;
  notify: Notify;
  onClose: () => void;
  /** After the stamp is stored and made the default (the caller reloads). */
  onSaved: (stamp: Stamp) => void;
}) {
  const { tr } = useI18n();
  const [mode, setMode] = useState<SignatureMode>(initialMode);
  const [label, setLabel] = useState("");
  const [ink, setInk] = useState<string>(kDefaultInk);
  const { strokes, current, pad, clear: clearPad } = useFreehandStrokes();
  const [name, setName] = useState(displayName);
  const [style, setStyle] = useState<TypedStyle>(TYPED_STYLES[0]);
  const { busy, run } = useBusyAction((text) => notify(text, true));
  const close = useCallback(() => onClose(), [onClose]);

  const create = (body: Record<string, unknown>, done: string) =>
    run(async () => {
      const stamp: Stamp = await api.tessorinCreateStamp({ body });
      storeDefaultStamp(stamp.id);
      clearPad();
      setLabel("");
      notify(done);
      onSaved(stamp);
      onClose();
    });

  const saveDrawn = () => {
    const all = [...strokes, ...(current && current.length > 1 ? [current] : [])];
    if (all.length === 0) {
      notify(tr("Rajzolj aláírást a keretbe.", "Draw a signature inside the box."), true);
      return;
    }
    void create(
      {
        label: label.trim() || `${displayName} (${tr("Kézírás", "Drawn")})`,
        kind: "handwritten_svg",
        svg_data: drawnSignatureSvg(all.map(strokePath), ink),
        source_app: "Tessorin",
      },
      tr("Saját aláírás elmentve.", "Signature saved."),
    );
  };

  const saveTyped = () => {
    const text = name.trim();
    if (!text) return;
    void create(
      {
        label: label.trim() || `${text} (${style.name})`,
        kind: "typed_svg",
        svg_data: typedSignatureSvg(text, style, ink),
        source_app: "Tessorin",
      },
      tr("Gépelve elkészített aláírás elmentve.", "Typed signature saved."),
    );
  };

  const upload = async (file: File | undefined) => {
    if (!file) return;
    try {
      const body = isSvgFile(file)
        ? uploadedStampBody(file, { text: await file.text() })
        : uploadedStampBody(file, { base64: bytesToBase64(new Uint8Array(await file.arrayBuffer())) });
      await create(body, tr("Aláírás / bélyegző importálva!", "Signature / stamp imported!"));
    } catch (failure) {
      notify(errorText(failure), true);
    }
  };

  const modes: [SignatureMode, string][] = [
    ["draw", tr("Rajzolás", "Draw")],
    ["type", tr("Gépelés", "Type")],
    ["upload", tr("Feltöltés", "Upload")],
  ];

  return (
    <Modal
      look="page"
      className="es-sig-dialog"
      testId="es-sig-dialog"
      title={tr("Saját aláírás", "My Signature")}
      closeLabel={tr("Bezárás", "Close")}
      closeTestId="es-sig-close"
      // a press beside the box (a stroke that overshoots the pad) must not drop the drawing
      closeOnBackdrop={false}
      onClose={close}
    >
      <TabStrip
        className="es-tabs small"
        tabs={modes.map(([id, text]) => ({ id, label: text, testId: `es-sig-mode-${id}` }))}
        value={mode}
        onChange={setMode}
      />
      <TextInput testId="es-sig-label" placeholder={tr("Megnevezés", "Label")} value={label} onValue={setLabel} />
      {mode !== "upload" ? (
        <div className="es-row" role="radiogroup">
          {INK_COLOURS.map((colour) => (
            <label key={colour.value} className="es-ink">
              <input
                type="radio"
                name="es-ink"
                data-testid={`es-sig-ink-${colour.value.slice(1)}`}
                checked={ink === colour.value}
                onChange={() => setInk(colour.value)}
              />
              <span className="es-ink-dot" style={{ background: colour.value }} /> {tr(colour.hu, colour.en)}
            </label>
          ))}
        </div>
      ) : null}
      {mode === "draw" ? (
        <>
          <FreehandPad {...pad} testId="es-sig-pad" ink={ink} />
          <SaveFoot disabled={busy} onSave={saveDrawn}>
            <button data-testid="es-sig-clear" onClick={clearPad}>
              {tr("Törlés", "Clear")}
            </button>
          </SaveFoot>
        </>
      ) : null}
      {mode === "type" ? (
        <>
          <TextInput
            testId="es-sig-name"
            placeholder={tr("Írd be a neved", "Type your name")}
            value={name}
            onValue={setName}
          />
          <div className="es-styles">
            {TYPED_STYLES.map((option) => (
              <button
                key={option.id}
                data-testid={`es-sig-style-${option.id}`}
                className={`es-style${style.id === option.id ? " active" : ""}`}
                onClick={() => setStyle(option)}
              >
                <span
                  style={{
                    fontFamily: option.fonts,
                    fontWeight: option.weight,
                    fontStyle: option.style,
                    fontSize: option.id === "mono" ? 22 : 26,
                    color: ink,
                  }}
                >
                  {name || displayName}
                </span>
                <small>{option.name}</small>
              </button>
            ))}
          </div>
          <SaveFoot disabled={busy || !name.trim()} onSave={saveTyped} />
        </>
      ) : null}
      {mode === "upload" ? (
        <label>
          {tr("SVG, PNG, JPEG vagy WebP fájl", "An SVG, PNG, JPEG or WebP file")}
          <FileInput
            testId="es-sig-upload"
            disabled={busy}
            accept=".svg,image/svg+xml,image/png,image/jpeg,image/webp"
            onFiles={(files) => void upload(files[0])}
          />
        </label>
      ) : null}
    </Modal>
  );
}
