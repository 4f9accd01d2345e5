// The page's content-security policy, one place for the build (the page's meta element), the
// asset list the desktop shell embeds, and the tests. Host names of the identity service and the
// cloud domain are settings of the build.
import { createHash } from "node:crypto";

export const kIdentityHost = "id.quendrial.eu";
export const kCloudDomain = "quendrial.eu";
export const kPageScheme = "quendrial";
export const kLocalHost = "quendrial.localhost";

const loopbackHttp = ["http://127.0.0.1:*", "http://localhost:*"];
const loopbackWs = ["ws://127.0.0.1:*", "ws://localhost:*"];

/** The policy's directives in order; `scriptHashes` extend script-src when the page is served. */
export function cspDirectives(scriptHashes = []) {
  return [
    ["default-src", ["'self'", `${kPageScheme}:`, `http://${kLocalHost}`, `https://${kLocalHost}`]],
    ["script-src", ["'self'", "'wasm-unsafe-eval'", ...scriptHashes]],
    ["style-src", ["'self'", "'unsafe-inline'"]],
    ["img-src", ["'self'", "data:", "blob:", "https:", ...loopbackHttp, "asset:", `https://asset.localhost`]],
    ["media-src", ["'self'", "data:", "blob:", ...loopbackHttp]],
    ["font-src", ["'self'", "data:"]],
    [
      "connect-src",
      [
        "'self'",
        "ipc:",
        "http://ipc.localhost",
        ...loopbackHttp,
        ...loopbackWs,
        `https://${kIdentityHost}`,
        `https://*.${kCloudDomain}`,
        `wss://*.${kCloudDomain}`,
      ],
    ],
    ["frame-src", ["'self'", "https:", ...loopbackHttp]],
    ["worker-src", ["'self'", "blob:"]],
    ["object-src", ["'none'"]],
    ["base-uri", ["'self'"]],
  ];
}

export function cspText(scriptHashes = []) {
  return cspDirectives(scriptHashes)
    .map(([name, sources]) => `${name} ${sources.join(" ")}`)
    .join("; ");
}

/** The policy's hash source of a script: SHA-256 over its bytes after CR LF became LF. */
export function scriptHashSource(bytes) {
  const text = Buffer.from(bytes).toString("latin1").replace(/\r\n/g, "\n");
  const digest = createHash("sha256").update(Buffer.from(text, "latin1")).digest("base64");
  return `'sha256-${digest}'`;
}
