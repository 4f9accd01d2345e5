import { IDENTITY_SERVICE_NAME } from "./build-settings";

/** The product's emblem; unless bare, set in a white rounded square 10 px larger than itself. */
export function LogoBadge({ size = 24, bare = false }: { size?: number; bare?: boolean }) {
  const emblem = (
    <svg
      width={size}
      height={size}
      viewBox="0 0 32 32"
      aria-hidden={bare ? undefined : true}
      aria-label={bare ? IDENTITY_SERVICE_NAME : undefined}
    >
      <defs>
        <linearGradient id="qz-a" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#2563eb" />
          <stop offset="1" stopColor="#7c3aed" />
        </linearGradient>
        <linearGradient id="qz-b" x1="0" y1="1" x2="1" y2="0">
          <stop offset="0" stopColor="#059669" />
          <stop offset="1" stopColor="#0284c7" />
        </linearGradient>
      </defs>
      <path d="M16 2 L29 9.5 V22.5 L16 30 L3 22.5 V9.5 Z" fill="url(#qz-a)" />
      <path
        d="M10 11 H22 L10 21 H22"
        fill="none"
        stroke="#ffffff"
        strokeWidth="2.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <circle cx="24" cy="24" r="4" fill="url(#qz-b)" stroke="#ffffff" strokeWidth="1.5" />
    </svg>
  );
  if (bare) return emblem;
  const side = size + 10;
  return (
    <span
      className="logo-badge"
      role="img"
      aria-label={IDENTITY_SERVICE_NAME}
      style={{ width: side, height: side, borderRadius: side * 0.26 }}
    >
      {emblem}
    </span>
  );
}
