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
  ru: ["h", "#FFFFFF", "#0039A6", "#D52B1E"],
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
};
const kAliases: Record<string, string> = { gb: "en", uk: "ua", jp: "ja", sv: "se", da: "dk" };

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
