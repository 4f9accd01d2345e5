import { describe, expect, it } from "vitest";
import { createSpeechGlue, kDefaultRemoteHost, type SpeechEnv, type SpeechLibrary } from "./speech-pipeline";
import { kNoLocalSpeechModel, type VerifiedRuntime } from "./speech-runtime";

/** A runtime check that passes at once and records the bases it was asked for. */
function fakeRuntime(refuse = 0) {
  const bases: string[] = [];
  let refusals = refuse;
  const load = async (base: string): Promise<VerifiedRuntime> => {
    bases.push(base);
    if (refusals > 0) {
      refusals -= 1;
      throw new Error(`The speech runtime file x.wasm from ${base}x.wasm differs from the installed version (y)`);
    }
    return {
      wasmPaths: { mjs: `blob:${base}mjs`, wasm: `blob:${base}wasm` },
      wasmBinary: new Uint8Array([0, 97, 115, 109]),
      release: () => undefined,
    };
  };
  return { load, bases };
}

function fakeLibrary(options: { failLoads?: number; result?: unknown } = {}) {
  const env: SpeechEnv = {
    allowLocalModels: true,
    allowRemoteModels: true,
    useBrowserCache: false,
    remoteHost: "",
    remotePathTemplate: "",
    backends: { onnx: { wasm: {} } },
  };
  const loads: Array<{ model: string; options: Record<string, unknown>; env: SpeechEnv }> = [];
  const runs: Array<Record<string, unknown>> = [];
  let disposed = 0;
  let failures = options.failLoads ?? 0;
  const library: SpeechLibrary = {
    env,
    pipeline: async (_task, model, loadOptions) => {
      loads.push({ model, options: loadOptions, env: structuredClone(env) });
      loadOptions.progress_callback({ file: "config.json", progress: 10 });
      if (failures > 0) {
        failures -= 1;
        throw new Error("file was not found locally");
      }
      const recogniser = Object.assign(
        async (_audio: Float32Array, runOptions: Record<string, unknown>) => {
          runs.push(runOptions);
          return options.result ?? { text: "  hello there " };
        },
        { dispose: () => (disposed += 1) },
      );
      return recogniser;
    },
  };
  return { library, env, loads, runs, disposed: () => disposed };
}

const where = {
  wasmBaseUrl: "https://models.example/transformers/4.3.2/dist///",
  modelsRemoteHost: "https://models.example/hf",
};

describe("speech worker glue", () => {
  it("starts with the default host, cache on, local files off, one thread", () => {
    const { library, env } = fakeLibrary();
    env.backends.onnx.wasm = { wasmPaths: "https://cdn.example/" };
    createSpeechGlue(library, () => undefined, fakeRuntime().load);
    expect(env).toMatchObject({
      allowLocalModels: false,
      useBrowserCache: true,
      remoteHost: kDefaultRemoteHost,
      remotePathTemplate: "{model}/resolve/{revision}/",
      backends: { onnx: { wasm: { numThreads: 1 } } },
    });
    // Nothing is loaded from the library's own default location.
    expect(env.backends.onnx.wasm).not.toHaveProperty("wasmPaths");
  });

  it("loads once per model and locations, reports progress, answers READY and RESULT", async () => {
    const { library, loads, runs, disposed } = fakeLibrary();
    const posted: Array<Record<string, unknown>> = [];
    const runtime = fakeRuntime();
    const handle = createSpeechGlue(library, (message) => posted.push(message), runtime.load);
    await handle({ type: "LOAD", modelId: "Xenova/whisper-tiny", ...where, offlineOnly: false });
    expect(loads).toHaveLength(1);
    expect(loads[0].options).toMatchObject({ device: "wasm", dtype: "q8" });
    expect(loads[0].env).toMatchObject({
      allowRemoteModels: true,
      remoteHost: "https://models.example/hf/",
      backends: {
        onnx: {
          wasm: {
            wasmPaths: {
              mjs: "blob:https://models.example/transformers/4.3.2/dist/mjs",
              wasm: "blob:https://models.example/transformers/4.3.2/dist/wasm",
            },
          },
        },
      },
    });
    expect(Array.from(loads[0].env.backends.onnx.wasm?.wasmBinary ?? [])).toEqual([0, 97, 115, 109]);
    expect(runtime.bases).toEqual(["https://models.example/transformers/4.3.2/dist/"]);
    expect(posted).toEqual([
      { type: "PROGRESS", modelId: "Xenova/whisper-tiny", progress: { file: "config.json", progress: 10 } },
      { type: "READY", modelId: "Xenova/whisper-tiny" },
    ]);
    posted.length = 0;
    const audio = new Float32Array(16_000);
    await handle({
      type: "TRANSCRIBE",
      requestId: "r1",
      modelId: "Xenova/whisper-tiny",
      language: "english",
      audio,
      ...where,
    });
    expect(loads).toHaveLength(1);
    expect(runs[0]).toEqual({ task: "transcribe", chunk_length_s: 30, stride_length_s: 5, language: "english" });
    expect(posted[0]).toMatchObject({ type: "RESULT", requestId: "r1", text: "hello there" });
    await handle({
      type: "TRANSCRIBE",
      requestId: "r2",
      modelId: "Xenova/whisper-tiny",
      language: "auto",
      audio,
      ...where,
    });
    expect(runs[1]).not.toHaveProperty("language");
    // Other locations (the offline flag) release the loaded pipeline and load again.
    await handle({ type: "LOAD", modelId: "Xenova/whisper-tiny", ...where, offlineOnly: true });
    expect(loads).toHaveLength(2);
    expect(loads[1].env.allowRemoteModels).toBe(false);
    expect(disposed()).toBe(1);
    // The runtime was checked once for its one base.
    expect(runtime.bases).toHaveLength(1);
  });

  it("two loads at once share one pipeline", async () => {
    const { library, loads } = fakeLibrary();
    const handle = createSpeechGlue(library, () => undefined, fakeRuntime().load);
    await Promise.all([
      handle({ type: "LOAD", modelId: "m", ...where }),
      handle({ type: "LOAD", modelId: "m", ...where }),
    ]);
    expect(loads).toHaveLength(1);
  });

  it("empty audio answers at once; failures answer ERROR and the next request loads again", async () => {
    const { library, loads } = fakeLibrary({ failLoads: 1, result: [{ text: "array form" }] });
    const posted: Array<Record<string, unknown>> = [];
    const handle = createSpeechGlue(library, (message) => posted.push(message), fakeRuntime().load);
    await handle({ type: "TRANSCRIBE", requestId: "e", modelId: "m", audio: new Float32Array(0), ...where });
    expect(posted.pop()).toEqual({ type: "RESULT", requestId: "e", text: "", elapsedMs: 0 });
    expect(loads).toHaveLength(0);
    await handle({
      type: "TRANSCRIBE",
      requestId: "f",
      modelId: "m",
      audio: new Float32Array(10),
      ...where,
      offlineOnly: true,
    });
    expect(posted.pop()).toEqual({ type: "ERROR", requestId: "f", error: "file was not found locally" });
    await handle({ type: "LOAD", modelId: "m", ...where });
    expect(posted.pop()).toEqual({ type: "READY", modelId: "m" });
    await handle({ type: "TRANSCRIBE", requestId: "g", modelId: "m", audio: new Float32Array(10), ...where });
    expect(posted.pop()).toMatchObject({ type: "RESULT", requestId: "g", text: "array form" });
    expect(loads).toHaveLength(2);
  });

  it("a refused runtime answers ERROR, loads no pipeline, and is checked again next time", async () => {
    const { library, loads } = fakeLibrary();
    const runtime = fakeRuntime(1);
    const posted: Array<Record<string, unknown>> = [];
    const handle = createSpeechGlue(library, (message) => posted.push(message), runtime.load);
    await handle({ type: "LOAD", modelId: "m", ...where });
    expect(posted.pop()).toMatchObject({ type: "ERROR", error: expect.stringContaining("differs from the installed") });
    expect(loads).toHaveLength(0);
    await handle({ type: "LOAD", modelId: "m", ...where });
    expect(posted.pop()).toEqual({ type: "READY", modelId: "m" });
    expect(runtime.bases).toHaveLength(2);
  });

  it("offline without a runtime address fetches nothing and says the model is not there", async () => {
    const { library, loads } = fakeLibrary();
    const runtime = fakeRuntime();
    const posted: Array<Record<string, unknown>> = [];
    const handle = createSpeechGlue(library, (message) => posted.push(message), runtime.load);
    const nowhere = { wasmBaseUrl: "", modelsRemoteHost: "", offlineOnly: true };
    await handle({ type: "LOAD", modelId: "Xenova/whisper-tiny", ...nowhere });
    expect(posted.pop()).toEqual({ type: "ERROR", error: kNoLocalSpeechModel });
    await handle({ type: "TRANSCRIBE", requestId: "o", modelId: "m", audio: new Float32Array(10), ...nowhere });
    expect(posted.pop()).toEqual({ type: "ERROR", requestId: "o", error: kNoLocalSpeechModel });
    // Neither the maker's default runtime address nor a model was asked for.
    expect(runtime.bases).toEqual([]);
    expect(loads).toHaveLength(0);
  });
});
