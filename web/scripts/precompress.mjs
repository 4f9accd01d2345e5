// Writes "<file>.br" and "<file>.gz" beside each text asset of the build, so that the local
// service sends the smaller copy to a browser that takes it without compressing per request.
// A copy is kept only when it is smaller than the file; small files are left as they are.
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { readdirSync, readFileSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { extname, join } from "node:path";

const COMPRESSIBLE = new Set([".js", ".mjs", ".css", ".json", ".svg", ".wasm", ".txt", ".html", ".xml"]);
const MIN_BYTES = 1024;

/** Compresses every compressible file under `folder` (recursively); answers the files written. */
export function precompressFolder(folder) {
  const written = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      written.push(...precompressFolder(path));
      continue;
    }
    if (!entry.isFile() || !COMPRESSIBLE.has(extname(entry.name).toLowerCase())) continue;
    const bytes = readFileSync(path);
    for (const [suffix, compress] of [
      [
        ".br",
        (data) =>
          brotliCompressSync(data, {
            params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length },
          }),
      ],
      [".gz", (data) => gzipSync(data, { level: 9 })],
    ]) {
      const target = path + suffix;
      const small = bytes.length >= MIN_BYTES ? compress(bytes) : null;
      if (small && small.length < bytes.length) {
        writeFileSync(target, small);
        written.push(target);
      } else {
        try {
          if (statSync(target).isFile()) unlinkSync(target);
        } catch {
          // none there
        }
      }
    }
  }
  return written;
}
