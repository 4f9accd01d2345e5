// @vitest-environment node
import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { kSpeechRuntime } from "../generated/speech-runtime";
import { loadVerifiedRuntime, parseRuntimeRefusal, RuntimeRefusal, type RuntimeFiles } from "./speech-runtime";

const loader = new TextEncoder().encode("export default async () => ({});\n");
const module = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");
const files: RuntimeFiles = {
  mjs: { name: "ort-test.mjs", sha256: sha(loader) },
  wasm: { name: "ort-test.wasm", sha256: sha(module) },
};
const base = "https://models.example/transformers/4.3.2/dist/";

/** A host that serves `served` by file name and answers 404 for the rest. */
function host(served: Record<string, Uint8Array>) {
  const asked: string[] = [];
  const fetcher = async (url: string) => {
    asked.push(url);
    const body = served[url.slice(base.length)];
    return body ? new Response(body as BodyInit) : new Response("not here", { status: 404 });
  };
  return { fetcher, asked };
}

async function refusal(promise: Promise<unknown>): Promise<RuntimeRefusal> {
  try {
    await promise;
  } catch (failure) {
    expect(failure).toBeInstanceOf(RuntimeRefusal);
    return failure as RuntimeRefusal;
  }
  throw new Error("the runtime was not refused");
}

describe("speech runtime check", () => {
  it("hands the right files over as blob: URLs and the module as its checked bytes", async () => {
    const { fetcher, asked } = host({ "ort-test.mjs": loader, "ort-test.wasm": module });
    const runtime = await loadVerifiedRuntime(base, files, fetcher);
    expect(asked.sort()).toEqual([`${base}ort-test.mjs`, `${base}ort-test.wasm`]);
    expect(runtime.wasmPaths.mjs).toMatch(/^blob:/);
    expect(runtime.wasmPaths.wasm).toMatch(/^blob:/);
    expect(runtime.wasmBinary).toEqual(module);
    const fetched = new Uint8Array(await (await fetch(runtime.wasmPaths.mjs)).arrayBuffer());
    expect(fetched).toEqual(loader);
    runtime.release();
  });

  it.each([
    ["the loader", "ort-test.mjs"],
    ["the module", "ort-test.wasm"],
  ])("refuses %s when one byte changed", async (_what, name) => {
    const served = { "ort-test.mjs": loader.slice(), "ort-test.wasm": module.slice() };
    served[name as keyof typeof served][3] ^= 1;
    const failure = await refusal(loadVerifiedRuntime(base, files, host(served).fetcher));
    expect(failure).toMatchObject({ kind: "differs", file: name, url: `${base}${name}` });
    expect(failure.message).toContain(`The speech runtime file ${name} from ${base}${name} differs`);
    expect(parseRuntimeRefusal(failure.message)).toMatchObject({ kind: "differs", file: name, url: `${base}${name}` });
  });

  it("refuses a missing file and one the host cannot be reached for", async () => {
    const missing = await refusal(loadVerifiedRuntime(base, files, host({ "ort-test.mjs": loader }).fetcher));
    expect(missing).toMatchObject({ kind: "missing", file: "ort-test.wasm", detail: "HTTP 404" });
    expect(parseRuntimeRefusal(missing.message)).toEqual({
      kind: "missing",
      file: "ort-test.wasm",
      url: `${base}ort-test.wasm`,
      detail: "HTTP 404",
    });
    const unreachable = await refusal(
      loadVerifiedRuntime(base, files, async () => {
        throw new TypeError("Failed to fetch");
      }),
    );
    expect(unreachable).toMatchObject({ kind: "missing", detail: "Failed to fetch" });
    expect(parseRuntimeRefusal("file was not found locally")).toBeNull();
  });

  it("the build's table names the installed runtime's loader and module with their hashes", () => {
    expect(kSpeechRuntime.mjs.name).toMatch(/^ort-wasm-simd-threaded(\.[a-z]+)?\.mjs$/);
    expect(kSpeechRuntime.wasm.name).toBe(kSpeechRuntime.mjs.name.replace(/\.mjs$/, ".wasm"));
    expect(kSpeechRuntime.mjs.sha256).toMatch(/^[0-9a-f]{64}$/);
    expect(kSpeechRuntime.wasm.sha256).toMatch(/^[0-9a-f]{64}$/);
  });
});
