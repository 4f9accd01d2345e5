// The anonymisation view's face pixelator: a photo from disk or the library, the redaction style
// and block size, all faces or only a reference person above a threshold, and the saved result.
import { FileInput } from "../../components/FileInput";
import { Select } from "../../components/Select";
import type { FaceMode } from "./anonymisation-rules";
import type { RedactionStyle } from "./face-redaction";
import type { Palquinder } from "./usePalquinder";

export function FacesTab({ palquinder }: { palquinder: Palquinder }) {
  const { tr, trf, photo, dragRef } = palquinder;
  return (
    <div className="aq-body">
      <div className="aq-muted" data-testid="aq-face-engine">
        {palquinder.probe?.engineLabel ?? tr("Arcfelismerő betöltése…", "Loading face engine…")}
      </div>
      {palquinder.probe?.warnings.map((warning) => (
        <div key={warning.code} className="aq-banner info">
          <strong>{tr(warning.titleHu, warning.titleEn)}</strong> {tr(warning.detailHu, warning.detailEn)}
        </div>
      ))}
      <div className="pj-row">
        <FileInput
          accept="image/*"
          testId="aq-photo-file"
          onFiles={([file]) => file && palquinder.openLocalPhoto(file)}
        />
        <Select<RedactionStyle>
          className="pj-input"
          testId="aq-style"
          value={palquinder.style}
          onChange={palquinder.setStyle}
          options={[
            { value: "pixelate", label: tr("Kockázás", "Pixelate") },
            { value: "blur", label: tr("Elmosás", "Blur") },
            { value: "solid", label: tr("Kitakarás", "Solid") },
          ]}
        />
        <input
          type="range"
          min={6}
          max={36}
          value={palquinder.block}
          aria-label={tr("Kockaméret", "Block size")}
          onChange={(e) => palquinder.setBlock(Number(e.target.value))}
        />
        {photo && (
          <>
            <button
              className="pj-btn"
              onClick={() => void palquinder.detect(photo.image, palquinder.faceMode, palquinder.reference)}
            >
              {tr("Újrafelismerés", "Re-detect")}
            </button>
            <button
              className="pj-btn primary"
              data-testid="aq-save-redacted"
              disabled={palquinder.saving}
              onClick={() => void palquinder.saveRedacted()}
            >
              {tr("Kikockázott kép mentése (.anon.png)", "Save Redacted (.anon.png)")}
            </button>
          </>
        )}
      </div>
      <div className="pj-row" data-testid="aq-face-mode">
        <Select<FaceMode>
          className="pj-input"
          testId="aq-face-mode-select"
          value={palquinder.faceMode}
          onChange={palquinder.chooseFaceMode}
          options={[
            { value: "all_faces", label: tr("Minden arc", "All faces") },
            { value: "target_person", label: tr("Csak a célszemély", "Target person only") },
          ]}
        />
        {palquinder.faceMode === "target_person" && (
          <>
            <label className="aq-muted">
              {tr("Referenciaarc", "Reference face")}{" "}
              <FileInput
                accept="image/*"
                testId="aq-reference-file"
                onFiles={([file]) => file && palquinder.openReference(file)}
              />
            </label>
            <label className="aq-muted">
              {trf("Egyezési küszöb: {0}%", "Match threshold: {0}%", [Math.round(palquinder.threshold * 100)])}{" "}
              <input
                type="range"
                min={0.45}
                max={0.88}
                step={0.03}
                value={palquinder.threshold}
                data-testid="aq-threshold"
                onChange={(e) => palquinder.moveThreshold(Number(e.target.value))}
              />
            </label>
          </>
        )}
      </div>
      {photo ? (
        <canvas
          ref={palquinder.canvasRef}
          className="aq-canvas"
          data-testid="aq-canvas"
          data-faces={palquinder.boxes.length}
          data-selected={palquinder.boxes.filter((box) => box.selected).length}
          data-matched={palquinder.boxes.filter((box) => box.similarity !== undefined).length}
          onPointerDown={(e) => (dragRef.current = palquinder.canvasPoint(e))}
          onPointerUp={palquinder.pointerUp}
        />
      ) : (
        <div className="aq-muted">{tr("Tölts be egy fotót a kockázáshoz.", "Load a photo to pixelate.")}</div>
      )}
      {palquinder.savedPath && (
        <div className="aq-banner ok" data-testid="aq-saved">
          {tr("Kikockázott kép mentve (EXIF eltávolítva)", "Redacted photo saved (EXIF stripped)")}:{" "}
          {palquinder.savedPath}
        </div>
      )}
    </div>
  );
}
