// The layered PSD the studio saves and opens: RGB, 8 bits, four channels, uncompressed. Every
// layer is stored as its own full-size RGBA raster (so any PSD reader shows the layers), the
// composite as the image data, and the studio's editable layers (shapes and all) as the JSON of
// image resource 1072, which lets this studio reopen the file for editing.

export interface PsdLayer {
  name: string;
  hidden: boolean;
  /** width x height x 4 bytes, RGBA. */
  rgba: Uint8ClampedArray | Uint8Array;
}

export interface PsdDocument {
  width: number;
  height: number;
  layers: PsdLayer[];
  composite: Uint8ClampedArray | Uint8Array;
  /** The editable-layers JSON kept in resource 1072. */
  editableJson?: string;
}

export interface ReadPsd {
  width: number;
  height: number;
  channels: number;
  depth: number;
  /** The text of resource 1072, when present. */
  editableJson: string | null;
  /** RGBA of the composite, when it could be read (depth 8, at least 3 channels, raw). */
  composite: Uint8ClampedArray | null;
}

export class PsdError extends Error {}

const kEditableResource = 1072;

class Writer {
  private chunks: Uint8Array[] = [];
  length = 0;
  bytes(data: Uint8Array) {
    this.chunks.push(data);
    this.length += data.length;
  }
  u8(value: number) {
    this.bytes(Uint8Array.of(value & 0xff));
  }
  u16(value: number) {
    this.bytes(Uint8Array.of((value >> 8) & 0xff, value & 0xff));
  }
  u32(value: number) {
    this.bytes(Uint8Array.of((value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff));
  }
  text(value: string) {
    this.bytes(new TextEncoder().encode(value));
  }
  zeros(count: number) {
    this.bytes(new Uint8Array(count));
  }
  done(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const chunk of this.chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  }
}

/** One plane of an RGBA raster: 0 red, 1 green, 2 blue, 3 alpha. */
function plane(rgba: Uint8ClampedArray | Uint8Array, pixels: number, channel: number): Uint8Array {
  const out = new Uint8Array(pixels);
  for (let i = 0; i < pixels; i++) out[i] = rgba[i * 4 + channel] ?? 0;
  return out;
}

function pascalName(name: string): Uint8Array {
  let bytes = new TextEncoder().encode(name || "Layer");
  if (bytes.length > 255) bytes = bytes.slice(0, 255);
  const padded = Math.ceil((1 + bytes.length) / 4) * 4;
  const out = new Uint8Array(padded);
  out[0] = bytes.length;
  out.set(bytes, 1);
  return out;
}

export function writePsd(doc: PsdDocument): Uint8Array {
  const { width, height } = doc;
  const pixels = width * height;
  const out = new Writer();
  out.text("8BPS");
  out.u16(1);
  out.zeros(6);
  out.u16(4);
  out.u32(height);
  out.u32(width);
  out.u16(8);
  out.u16(3);
  out.u32(0);

  // Image resources: the editable layers.
  const json = new TextEncoder().encode(doc.editableJson ?? "");
  const padded = json.length + (json.length % 2);
  out.u32(doc.editableJson === undefined ? 0 : 4 + 2 + 2 + 4 + padded);
  if (doc.editableJson !== undefined) {
    out.text("8BIM");
    out.u16(kEditableResource);
    out.zeros(2);
    out.u32(json.length);
    out.bytes(json);
    if (json.length % 2) out.u8(0);
  }

  // Layer and mask information.
  const records = new Writer();
  records.u16(doc.layers.length);
  for (const layer of doc.layers) {
    records.u32(0);
    records.u32(0);
    records.u32(height);
    records.u32(width);
    records.u16(4);
    for (const id of [0xffff, 0, 1, 2]) {
      records.u16(id);
      records.u32(2 + pixels);
    }
    records.text("8BIMnorm");
    records.u8(255);
    records.u8(0);
    records.u8(layer.hidden ? 2 : 0);
    records.u8(0);
    const name = pascalName(layer.name);
    records.u32(4 + 4 + name.length);
    records.u32(0);
    records.u32(0);
    records.bytes(name);
  }
  for (const layer of doc.layers) {
    for (const channel of [3, 0, 1, 2]) {
      records.u16(0);
      records.bytes(plane(layer.rgba, pixels, channel));
    }
  }
  const info = records.done();
  const infoLength = info.length + (info.length % 2);
  out.u32(4 + infoLength + 4);
  out.u32(infoLength);
  out.bytes(info);
  if (info.length % 2) out.u8(0);
  out.u32(0);

  // The composite.
  out.u16(0);
  for (const channel of [0, 1, 2, 3]) out.bytes(plane(doc.composite, pixels, channel));
  return out.done();
}

export function readPsd(bytes: Uint8Array, english: boolean): ReadPsd {
  if (bytes.length < 26) {
    throw new PsdError(english ? "Invalid PSD file (header too short)." : "Érvénytelen PSD fájl (túl rövid fejléc).");
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const signature = String.fromCharCode(...bytes.subarray(0, 4));
  if (signature !== "8BPS") {
    throw new PsdError(
      english ? "Not an Adobe Photoshop (.psd) file format." : "Nem Adobe Photoshop (.psd) fájlformátum.",
    );
  }
  const need = (at: number, count: number) => {
    if (at + count > bytes.length) {
      throw new PsdError(english ? "The PSD file is cut short." : "A PSD fájl csonka.");
    }
  };
  const channels = view.getUint16(12);
  const height = view.getUint32(14);
  const width = view.getUint32(18);
  const depth = view.getUint16(22);
  let at = 26;
  need(at, 4);
  at += 4 + view.getUint32(at);

  need(at, 4);
  const resourcesLength = view.getUint32(at);
  at += 4;
  const resourcesEnd = at + resourcesLength;
  let editableJson: string | null = null;
  let cursor = at;
  while (resourcesEnd - cursor >= 12 && cursor + 12 <= bytes.length) {
    if (String.fromCharCode(...bytes.subarray(cursor, cursor + 4)) !== "8BIM") break;
    const id = view.getUint16(cursor + 4);
    const nameLength = bytes[cursor + 6];
    let next = cursor + 6 + ((1 + nameLength + 1) & ~1);
    need(next, 4);
    const size = view.getUint32(next);
    next += 4;
    need(next, size);
    if (id === kEditableResource) editableJson = new TextDecoder().decode(bytes.subarray(next, next + size));
    cursor = next + size + (size % 2);
  }
  at = resourcesEnd;

  need(at, 4);
  at += 4 + view.getUint32(at);

  let composite: Uint8ClampedArray | null = null;
  const pixels = width * height;
  if (depth === 8 && channels >= 3 && at + 2 <= bytes.length && view.getUint16(at) === 0) {
    const start = at + 2;
    if (start + pixels * Math.min(channels, 4) <= bytes.length) {
      composite = new Uint8ClampedArray(pixels * 4);
      for (let c = 0; c < 4; c++) {
        const planeStart = start + c * pixels;
        for (let i = 0; i < pixels; i++) {
          composite[i * 4 + c] = c < 3 || channels >= 4 ? bytes[planeStart + i] : 255;
        }
      }
    }
  }
  return { width, height, channels, depth, editableJson, composite };
}
