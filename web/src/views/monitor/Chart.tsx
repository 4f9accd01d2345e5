// A history chart: the line, the area under it closed to the bottom edge and dashed guide lines
// at a quarter, half and three quarters of the height.
import { chartPoints, kChartWidth } from "./monitor-rules";

export function Chart({
  values,
  top = 100,
  testId,
  big,
}: {
  values: number[];
  /** The value drawn at the top: 100 for percentages, the network's own top for rates. */
  top?: number;
  testId?: string;
  big?: boolean;
}) {
  const width = kChartWidth;
  const height = big ? 128 : 32;
  const points = chartPoints(values, width, height, top);
  const ends = points ? [points.split(" ")[0].split(",")[0], points.split(" ").at(-1)!.split(",")[0]] : null;
  return (
    <svg
      className={big ? "mon-chart big" : "mon-chart"}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      data-testid={testId}
    >
      {[0.25, 0.5, 0.75].map((f) => (
        <line key={f} className="mon-grid-line" x1={0} x2={width} y1={height * f} y2={height * f} />
      ))}
      {ends && <polygon className="mon-area" points={`${ends[0]},${height} ${points} ${ends[1]},${height}`} />}
      <polyline points={points} />
    </svg>
  );
}
