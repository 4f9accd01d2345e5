import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { afterEach, describe, expect, it } from "vitest";
import { precompressFolder } from "./precompress.mjs";

describe("precompressFolder", () => {
  const made = [];
  afterEach(() => made.splice(0).forEach((dir) => rmSync(dir, { recursive: true, force: true })));

  it("writes copies that decompress to the file, only where they help", () => {
    const dir = mkdtempSync(join(tmpdir(), "precompress-"));
    made.push(dir);
    mkdirSync(join(dir, "assets"));
    const script = "export const x = 1;\n".repeat(500);
    writeFileSync(join(dir, "assets", "app.js"), script);
    writeFileSync(join(dir, "assets", "tiny.css"), "a{}");
    writeFileSync(join(dir, "assets", "logo.png"), Buffer.alloc(4096, 7));
    // A copy left from an earlier build of a file that no longer compresses is removed.
    writeFileSync(join(dir, "assets", "tiny.css.br"), "stale");
    precompressFolder(dir);
    expect(brotliDecompressSync(readFileSync(join(dir, "assets", "app.js.br"))).toString()).toBe(script);
    expect(gunzipSync(readFileSync(join(dir, "assets", "app.js.gz"))).toString()).toBe(script);
    expect(existsSync(join(dir, "assets", "tiny.css.br"))).toBe(false);
    expect(existsSync(join(dir, "assets", "tiny.css.gz"))).toBe(false);
    expect(existsSync(join(dir, "assets", "logo.png.br"))).toBe(false);
  });
});
