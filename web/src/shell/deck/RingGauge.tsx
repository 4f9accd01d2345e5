// A ring gauge of a percentage (a dashed ring when it is unknown); 64 px and larger show the
// figure in the middle.
export function RingGauge({
  percent,
  colour,
  size = 32,
  label,
}: {
  percent: number | null;
  colour: string;
  size?: number;
  label?: string;
}) {
  const r = size / 2 - 3;
  const c = 2 * Math.PI * r;
  const p = percent === null ? null : Math.max(0, Math.min(100, Math.round(percent)));
  return (
    <svg width={size} height={size} className="ring-gauge" data-percent={p ?? ""} role="img" aria-label={label}>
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
      {size >= 64 && (
        <text x="50%" y="54%" textAnchor="middle" fontSize={14} fill="var(--text)">
          {p === null ? "—" : `${p}%`}
        </text>
      )}
    </svg>
  );
}
