// A history chart: the line, the area under it and, when large, dashed guide lines.
import { chartPoints } from "./monitor-rules";

export function Chart({
  values,
  max,
  testId,
  big,
}: {
  values: number[];
  max?: number;
  testId?: string;
  big?: boolean;
}) {
  const width = big ? 590 : 120;
  const height = big ? 160 : 34;
  const points = chartPoints(values, width, height, max);
  const first = points.split(" ")[0]?.split(",")[0];
  return (
    <svg
      className={big ? "mon-chart big" : "mon-chart"}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      data-testid={testId}
    >
      {big &&
        [0.25, 0.5, 0.75].map((f) => (
          <line key={f} className="mon-grid-line" x1={0} x2={width} y1={height * f} y2={height * f} />
        ))}
      {points && <polygon className="mon-area" points={`${first},${height} ${points} ${width},${height}`} />}
      <polyline points={points} />
    </svg>
  );
}
