import type { ReactElement } from "react";
import { Globe } from "lucide-react";
import { baseSubtag } from "./languages";

const kSizes = { sm: [18, 13], md: [22, 16], lg: [30, 22] } as const;

const kStripes: Record<string, ["h" | "v", string, string, string]> = {
  hu: ["h", "#CD2A3E", "#FFFFFF", "#436F4D"],
  de: ["h", "#111827", "#DD0000", "#FFCE00"],
  ro: ["v", "#002B7F", "#FCD116", "#CE1126"],
  fr: ["v", "#002395", "#FFFFFF", "#ED2939"],
  it: ["v", "#009246", "#FFFFFF", "#CE2B37"],
  nl: ["h", "#AE1C28", "#FFFFFF", "#21468B"],
  at: ["h", "#ED2939", "#FFFFFF", "#ED2939"],
  hr: ["h", "#FF0000", "#FFFFFF", "#171796"],
  // simplified drawings of the other national flags
  es: ["h", "#AA151B", "#F1BF00", "#AA151B"],
  sk: ["h", "#FFFFFF", "#0B4EA2", "#EE1C25"],
  sr: ["h", "#C6363C", "#0C4076", "#FFFFFF"],
  rs: ["h", "#C6363C", "#0C4076", "#FFFFFF"],
  bg: ["h", "#FFFFFF", "#00966E", "#D62612"],
  sl: ["h", "#FFFFFF", "#005DA4", "#ED1C24"],
  si: ["h", "#FFFFFF", "#005DA4", "#ED1C24"],
};

/** A flag of two horizontal bands, the top one first. */
function twoBands(top: string, bottom: string): ReactElement {
  return (
    <>
      <rect width="24" height="9" fill={top} />
      <rect y="9" width="24" height="9" fill={bottom} />
    </>
  );
}

/** A flag with an off-centre cross of the Nordic countries on its field. */
function nordicCross(field: string, cross: string, width: number): ReactElement {
  return (
    <>
      <rect width="24" height="18" fill={field} />
      <path d="M9 0V18M0 9H24" stroke={cross} strokeWidth={width} />
    </>
  );
}

const kSpecial: Record<string, () => ReactElement> = {
  en: () => (
    <>
      <rect width="24" height="18" fill="#012169" />
      <path d="M0 0L24 18M24 0L0 18" stroke="#FFFFFF" strokeWidth="3.6" />
      <path d="M0 0L24 18M24 0L0 18" stroke="#C8102E" strokeWidth="1.2" />
      <path d="M12 0V18M0 9H24" stroke="#FFFFFF" strokeWidth="5" />
      <path d="M12 0V18M0 9H24" stroke="#C8102E" strokeWidth="3" />
    </>
  ),
  tr: () => (
    <>
      <rect width="24" height="18" fill="#E30A17" />
      <circle cx="9.5" cy="9" r="4.5" fill="#FFFFFF" />
      <circle cx="10.7" cy="9" r="3.6" fill="#E30A17" />
      <circle cx="15" cy="9" r="1.4" fill="#FFFFFF" />
    </>
  ),
  pl: () => twoBands("#FFFFFF", "#DC143C"),
  ua: () => twoBands("#0057B7", "#FFD700"),
  ja: () => (
    <>
      <rect width="24" height="18" fill="#FFFFFF" />
      <circle cx="12" cy="9" r="5" fill="#BC002D" />
    </>
  ),
  se: () => nordicCross("#006AA7", "#FECC00", 3),
  fi: () => nordicCross("#FFFFFF", "#002F6C", 3.4),
  dk: () => nordicCross("#C8102E", "#FFFFFF", 2.6),
  ch: () => (
    <>
      <rect width="24" height="18" fill="#DA291C" />
      <path d="M12 4.5V13.5M7.5 9H16.5" stroke="#FFFFFF" strokeWidth="2.6" />
    </>
  ),
  us: () => (
    <>
      <rect width="24" height="18" fill="#FFFFFF" />
      {[0, 2, 4, 6, 8, 10, 12].map((stripe) => (
        <rect key={stripe} y={(stripe * 18) / 13} width="24" height={18 / 13} fill="#B22234" />
      ))}
      <rect width="10" height={(7 * 18) / 13} fill="#3C3B6E" />
    </>
  ),
  cz: () => (
    <>
      {twoBands("#FFFFFF", "#D7141A")}
      <path d="M0 0L12 9L0 18Z" fill="#11457E" />
    </>
  ),
  cn: () => (
    <>
      <rect width="24" height="18" fill="#EE1C25" />
      <path d="M5 2L6.2 5.6H10L7 7.8L8.1 11.4L5 9.2L1.9 11.4L3 7.8L0 5.6H3.8Z" fill="#FFFF00" />
    </>
  ),
  kr: () => (
    <>
      <rect width="24" height="18" fill="#FFFFFF" />
      <path d="M7.5 9A4.5 4.5 0 0 1 16.5 9Z" fill="#CD2E3A" />
      <path d="M7.5 9A4.5 4.5 0 0 0 16.5 9Z" fill="#0047A0" />
      <path d="M3 3.5L6 6M18 12L21 14.5M3 14.5L6 12M18 6L21 3.5" stroke="#000000" strokeWidth="1.2" />
    </>
  ),
  no: () => (
    <>
      <rect width="24" height="18" fill="#BA0C2F" />
      <path d="M9 0V18M0 9H24" stroke="#FFFFFF" strokeWidth="4" />
      <path d="M9 0V18M0 9H24" stroke="#00205B" strokeWidth="2" />
    </>
  ),
  gr: () => (
    <>
      <rect width="24" height="18" fill="#0D5EAF" />
      {[1, 3, 5, 7].map((stripe) => (
        <rect key={stripe} y={stripe * 2} width="24" height="2" fill="#FFFFFF" />
      ))}
      <rect width="10" height="10" fill="#0D5EAF" />
      <path d="M5 0V10M0 5H10" stroke="#FFFFFF" strokeWidth="2" />
    </>
  ),
  pt: () => (
    <>
      <rect width="24" height="18" fill="#DA291C" />
      <rect width="9.6" height="18" fill="#006600" />
      <circle cx="9.6" cy="9" r="3.4" fill="#FFE900" />
    </>
  ),
};
const kAliases: Record<string, string> = {
  gb: "en",
  uk: "ua",
  jp: "ja",
  sv: "se",
  da: "dk",
  cs: "cz",
  zh: "cn",
  ko: "kr",
  nb: "no",
  el: "gr",
};

export function LanguageFlag({
  code,
  size = "md",
  className,
}: {
  code: string;
  size?: "sm" | "md" | "lg";
  className?: string;
}) {
  const [width, height] = kSizes[size];
  const base = baseSubtag(code);
  const key = kAliases[base] ?? base;
  const stripes = kStripes[key];
  const special = kSpecial[key];
  if (!stripes && !special) {
    return (
      <span className={`lang-flag lang-flag-globe ${className ?? ""}`} style={{ width, height }} aria-hidden="true">
        <Globe size={height - 2} />
      </span>
    );
  }
  return (
    <svg
      className={`lang-flag ${className ?? ""}`}
      width={width}
      height={height}
      viewBox="0 0 24 18"
      aria-hidden="true"
    >
      <defs>
        <clipPath id={`flag-${key}`}>
          <rect width="24" height="18" rx="2.5" />
        </clipPath>
      </defs>
      <g clipPath={`url(#flag-${key})`}>
        {special
          ? special()
          : stripes[0] === "h"
            ? stripes.slice(1).map((color, i) => <rect key={i} y={i * 6} width="24" height="6" fill={color} />)
            : stripes.slice(1).map((color, i) => <rect key={i} x={i * 8} width="8" height="18" fill={color} />)}
      </g>
    </svg>
  );
}
