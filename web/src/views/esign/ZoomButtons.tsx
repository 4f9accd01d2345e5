// The zoom out and zoom in buttons around the shown zoom, each a step of the range and disabled at
// its end; the field step and the completion step's preview show them above the page.
import { ZoomIn, ZoomOut } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { stepZoom } from "./studio-rules";

export function ZoomButtons({
  zoom,
  range,
  onZoom,
  testIds = {},
}: {
  zoom: number;
  range: { min: number; max: number; step: number };
  onZoom: (zoom: number) => void;
  testIds?: { out?: string; value?: string; in?: string };
}) {
  const { tr } = useI18n();
  return (
    <>
      <button
        aria-label={tr("Kicsinyítés", "Zoom out")}
        data-testid={testIds.out}
        disabled={zoom <= range.min}
        onClick={() => onZoom(stepZoom(zoom, -1, range))}
      >
        <ZoomOut size={14} />
      </button>
      <span data-testid={testIds.value}>{Math.round(zoom * 100)}%</span>
      <button
        aria-label={tr("Nagyítás", "Zoom in")}
        data-testid={testIds.in}
        disabled={zoom >= range.max}
        onClick={() => onZoom(stepZoom(zoom, 1, range))}
      >
        <ZoomIn size={14} />
      </button>
    </>
  );
}
