import { describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import { cspText, scriptHashSource } from "./csp.mjs";

describe("content-security policy", () => {
  it("a script with CR LF pairs hashes as its LF form", () => {
    const lf = "let a = 1;\nlet b = 2;\n";
    const expected = `'sha256-${createHash("sha256").update(lf).digest("base64")}'`;
    expect(scriptHashSource(Buffer.from(lf))).toBe(expected);
    expect(scriptHashSource(Buffer.from(lf.replace(/\n/g, "\r\n")))).toBe(expected);
    expect(expected).toHaveLength(53);
  });

  it("adds the hashes to script-src and keeps objects out", () => {
    const text = cspText(["'sha256-x'"]);
    expect(text).toContain("script-src 'self' 'wasm-unsafe-eval' 'sha256-x';");
    expect(text).toContain("object-src 'none'");
    expect(text.split("; ").map((d) => d.split(" ")[0])).toEqual([
      "default-src",
      "script-src",
      "style-src",
      "img-src",
      "media-src",
      "font-src",
      "connect-src",
      "frame-src",
      "worker-src",
      "object-src",
      "base-uri",
    ]);
  });
});
