// A ring gauge of a percentage, in one of three sizes. Without a percent the ring is dashed and
// faint and shows an icon in its middle (the drive's or the cloud's; "—" without one); the hero
// size shows the figure with "%" and an optional line under it.
import type { ReactNode } from "react";

export const RING_SIZES = { mini: 26, compact: 32, hero: 64 } as const;

/** The local ring: red when nearly full and short of space, amber when filling, else blue. */
export function localRingColour(percent: number | null, freeBytes?: number): string {
  if (percent === null) return "#2563eb";
  const gib = 1024 ** 3;
  if (percent >= 92 && (freeBytes === undefined || freeBytes < 25 * gib)) return "#ef4444";
  if (percent >= 88 && (freeBytes === undefined || freeBytes < 50 * gib)) return "#f59e0b";
  return "#2563eb";
}

export function cloudRingColour(percent: number | null): string {
  if (percent === null) return "#10b981";
  if (percent >= 92) return "#ef4444";
  if (percent >= 78) return "#f59e0b";
  return "#10b981";
}

export function RingGauge({
  percent,
  colour,
  size = RING_SIZES.compact,
  label,
  icon,
  subLabel,
}: {
  percent: number | null;
  colour: string;
  size?: number;
  label?: string;
  /** Shown in the middle while there is no percent. */
  icon?: ReactNode;
  /** The hero size's line under the figure. */
  subLabel?: string;
}) {
  const r = size / 2 - 3;
  const c = 2 * Math.PI * r;
  const p = percent === null ? null : Math.max(0, Math.min(100, Math.round(percent)));
  const hero = size >= RING_SIZES.hero;
  return (
    // laid out by itself: the header draws it before the deck's sheet is loaded
    <span
      className="ring-gauge-box"
      style={{ position: "relative", display: "inline-flex", flex: "none", width: size, height: size }}
      data-testid="ring-gauge"
    >
      <svg
        width={size}
        height={size}
        className="ring-gauge"
        data-percent={p ?? ""}
        // an image named by its label; without one a picture of the figure written beside it
        role={label ? "img" : undefined}
        aria-label={label}
        aria-hidden={label ? undefined : true}
      >
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--border)" strokeWidth={4} />
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke={colour}
          strokeWidth={4}
          strokeDasharray={p === null ? `${c / 8} ${c / 16}` : `${(c * p) / 100} ${c}`}
          strokeDashoffset={p === null ? c / 4 : 0}
          opacity={p === null ? 0.55 : 1}
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
        />
        {hero && p !== null && (
          <text x="50%" y={subLabel ? "48%" : "54%"} textAnchor="middle" fontSize={14} fill="var(--text)">
            {`${p}%`}
          </text>
        )}
        {hero && p !== null && subLabel && (
          <text x="50%" y="68%" textAnchor="middle" fontSize={8} fill="var(--muted)">
            {subLabel}
          </text>
        )}
        {hero && p === null && !icon && (
          <text x="50%" y="54%" textAnchor="middle" fontSize={14} fill="var(--text)">
            —
          </text>
        )}
      </svg>
      {p === null && icon && (
        <span
          className="ring-gauge-icon"
          style={{
            position: "absolute",
            inset: 0,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            color: colour,
          }}
          aria-hidden="true"
        >
          {icon}
        </span>
      )}
    </span>
  );
}
