// Placeholder for writing the visible signatures into a PDF: answers the document unchanged until
// the stamping module replaces this file.
import type { EnvelopeField, Signer, Stamp } from "./esign-rules";

export async function stampFields(
  pdfBytes: Uint8Array,
  _fields: EnvelopeField[],
  _signers: Signer[],
  _options: { signatureImage: Uint8Array | null; caption: boolean; today?: string },
): Promise<Uint8Array> {
  return pdfBytes;
}

export async function renderStampPng(_stamp: Stamp | null): Promise<Uint8Array | null> {
  return null;
}

const kDefaultStampKey = "quendrial_tessorin_default_stamp_id";

export function defaultStamp(stamps: Stamp[]): Stamp | null {
  let chosen: string | null = null;
  try {
    chosen = window.localStorage.getItem(kDefaultStampKey);
  } catch {
    chosen = null;
  }
  return stamps.find((stamp) => stamp.id === chosen) ?? stamps[0] ?? null;
}
