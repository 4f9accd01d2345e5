#!/usr/bin/env node
// Writes, from a finished web/dist, what the desktop shell embeds:
//   web-assets.json   every file as {path, file, bytes, sha256, brotli_file, brotli_bytes},
//                     "/index.html" first
//   assets-br/        each file as a brotli stream (quality 11), named by its path and ".br"
//   web-script-hashes.txt   the policy's hash source of every .js and .mjs asset, one a line
//   web-csp.txt       the policy with those hashes, as the shell serves it with the page
// usage: node scripts/asset-manifest.mjs --dist <dir> --out <dir>
import { createHash } from "node:crypto";
import { brotliCompressSync, constants as zlib } from "node:zlib";
import { mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { cspText, scriptHashSource } from "./csp.mjs";

export function listAssets(dist) {
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      // The build's compressed copies are for the local service, not assets of their own.
      else if (!/\.(br|gz)$/.test(name)) files.push(full);
    }
  };
  walk(dist);
  const assets = files.map((file) => {
    const bytes = readFileSync(file);
    return {
      path: `/${relative(dist, file).split("\\").join("/")}`,
      file,
      bytes: bytes.length,
      sha256: createHash("sha256").update(bytes).digest("hex"),
      script: /\.(m?js)$/.test(file) ? scriptHashSource(bytes) : null,
    };
  });
  assets.sort((a, b) => (a.path === "/index.html" ? -1 : b.path === "/index.html" ? 1 : a.path < b.path ? -1 : 1));
  return assets;
}

function writeAtomic(path, text) {
  writeFileSync(`${path}.tmp`, text);
  renameSync(`${path}.tmp`, path);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const option = (name) => args[args.indexOf(name) + 1];
  const dist = resolve(option("--dist"));
  const out = resolve(option("--out"));
  const assets = listAssets(dist);
  if (!assets.some((asset) => asset.path === "/index.html")) {
    console.error(`asset-manifest: ${dist} has no index.html`);
    process.exit(1);
  }
  const hashes = assets.filter((asset) => asset.script).map((asset) => asset.script);
  mkdirSync(out, { recursive: true });
  rmSync(join(out, "assets-br"), { recursive: true, force: true }); // streams of an older build
  let compressed = 0;
  for (const asset of assets) {
    const stream = brotliCompressSync(readFileSync(asset.file), {
      params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: asset.bytes },
    });
    asset.brotli_file = join(out, "assets-br", `${asset.path.slice(1)}.br`);
    asset.brotli_bytes = stream.length;
    compressed += stream.length;
    mkdirSync(dirname(asset.brotli_file), { recursive: true });
    writeAtomic(asset.brotli_file, stream);
  }
  writeAtomic(
    join(out, "web-assets.json"),
    `${JSON.stringify(
      assets.map(({ script, ...rest }) => rest),
      null,
      2,
    )}\n`,
  );
  writeAtomic(join(out, "web-script-hashes.txt"), `${hashes.join("\n")}\n`);
  writeAtomic(join(out, "web-csp.txt"), `${cspText(hashes)}\n`);
  const decoded = assets.reduce((sum, asset) => sum + asset.bytes, 0);
  console.log(
    `asset-manifest: ${assets.length} files, ${decoded} bytes, ${compressed} bytes as brotli, ${hashes.length} script hashes`,
  );
}
