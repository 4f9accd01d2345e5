// The speech worker's glue around Transformers.js: where model and runtime files come from (the
// page's network mode decides), one Whisper pipeline kept loaded while model and locations stay
// the same, and the answers to the page's LOAD and TRANSCRIBE messages. The runtime's code runs
// only after its bytes were checked against the build's table (speech-runtime.ts).
import { MAKER_ENDPOINTS } from "../shell/build-settings";
import { kNoLocalSpeechModel, loadVerifiedRuntime, type VerifiedRuntime } from "./speech-runtime";

export interface SpeechEnv {
  allowLocalModels: boolean;
  allowRemoteModels: boolean;
  useBrowserCache: boolean;
  remoteHost: string;
  remotePathTemplate: string;
  backends: { onnx: { wasm?: { wasmPaths?: unknown; wasmBinary?: Uint8Array; numThreads?: number } } };
}

export type Recogniser = ((audio: Float32Array, options: Record<string, unknown>) => Promise<unknown>) & {
  dispose?: () => Promise<unknown> | unknown;
};

export interface SpeechLibrary {
  env: SpeechEnv;
  pipeline: (
    task: "automatic-speech-recognition",
    model: string,
    options: { device: string; dtype: string; progress_callback: (progress: unknown) => void },
  ) => Promise<Recogniser>;
}

export interface Locations {
  wasmBaseUrl?: string;
  modelsRemoteHost?: string;
  offlineOnly?: boolean;
}

type Post = (message: Record<string, unknown>) => void;
type LoadRuntime = (base: string) => Promise<VerifiedRuntime>;

const kDefaultBase = MAKER_ENDPOINTS.models_base_url.replace(/\/+$/, "");
export const kDefaultRemoteHost = `${kDefaultBase}/hf/`;
export const kDefaultWasmBase = `${kDefaultBase}/transformers/4.3.2/dist/`;

const withSlash = (value: string | undefined, fallback: string) => `${(value || fallback).replace(/\/+$/, "")}/`;

export function createSpeechGlue(library: SpeechLibrary, post: Post, loadRuntime: LoadRuntime = loadVerifiedRuntime) {
  const { env } = library;
  env.allowLocalModels = false;
  env.useBrowserCache = true;
  env.remoteHost = kDefaultRemoteHost;
  env.remotePathTemplate = "{model}/resolve/{revision}/";
  // No runtime location until a checked one is set: Transformers.js's own default (a public CDN)
  // must not load unchecked code either.
  env.backends.onnx.wasm ??= {};
  delete env.backends.onnx.wasm.wasmPaths;
  env.backends.onnx.wasm.numThreads = 1;

  let loaded: { model: string; key: string; recogniser: Recogniser } | null = null;
  let loading: { model: string; key: string; promise: Promise<Recogniser> } | null = null;
  let runtime: { base: string; promise: Promise<VerifiedRuntime> } | null = null;

  const configure = (locations: Locations) => {
    env.allowRemoteModels = !locations.offlineOnly;
    env.remoteHost = withSlash(locations.modelsRemoteHost, kDefaultRemoteHost);
    const base = withSlash(locations.wasmBaseUrl, kDefaultWasmBase);
    return { base, key: `${env.remoteHost}|${base}|${Boolean(locations.offlineOnly)}` };
  };

  /** The checked runtime from `base`, fetched once per base; a refusal is not kept. */
  const verifiedRuntime = (base: string): Promise<VerifiedRuntime> => {
    if (runtime && runtime.base === base) return runtime.promise;
    const previous = runtime;
    const promise = loadRuntime(base);
    runtime = { base, promise };
    void previous?.promise.then((old) => old.release()).catch(() => undefined);
    promise.catch(() => {
      if (runtime?.promise === promise) runtime = null;
    });
    return promise;
  };

  const getPipeline = async (model: string, locations: Locations): Promise<Recogniser> => {
    // Offline, the maker's default address is no fallback: without an address of its own there is
    // nothing to load, and nothing is fetched.
    if (locations.offlineOnly && !locations.wasmBaseUrl) throw new Error(kNoLocalSpeechModel);
    const { base, key } = configure(locations);
    if (loaded && loaded.model === model && loaded.key === key) return loaded.recogniser;
    if (loading && loading.model === model && loading.key === key) return loading.promise;
    const checked = await verifiedRuntime(base);
    env.backends.onnx.wasm ??= {};
    env.backends.onnx.wasm.wasmPaths = { ...checked.wasmPaths };
    env.backends.onnx.wasm.wasmBinary = checked.wasmBinary;
    if (loaded && loaded.model === model && loaded.key === key) return loaded.recogniser;
    if (loading && loading.model === model && loading.key === key) return loading.promise;
    if (loaded) {
      const old = loaded.recogniser;
      loaded = null;
      try {
        await old.dispose?.();
      } catch {
        // A pipeline that fails to release is dropped all the same.
      }
    }
    const promise = library.pipeline("automatic-speech-recognition", model, {
      device: "wasm",
      dtype: "q8",
      progress_callback: (progress) => post({ type: "PROGRESS", modelId: model, progress }),
    });
    loading = { model, key, promise };
    try {
      const recogniser = await promise;
      loaded = { model, key, recogniser };
      return recogniser;
    } catch (failure) {
      loaded = null;
      throw failure;
    } finally {
      if (loading?.promise === promise) loading = null;
    }
  };

  const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure ?? "");

  return async function handle(message: Record<string, unknown>): Promise<void> {
    const locations: Locations = {
      wasmBaseUrl: message.wasmBaseUrl as string | undefined,
      modelsRemoteHost: message.modelsRemoteHost as string | undefined,
      offlineOnly: Boolean(message.offlineOnly),
    };
    const model = String(message.modelId ?? "");
    if (message.type === "LOAD") {
      try {
        await getPipeline(model, locations);
        post({ type: "READY", modelId: model });
      } catch (failure) {
        post({ type: "ERROR", error: errorText(failure) });
      }
      return;
    }
    if (message.type !== "TRANSCRIBE") return;
    const requestId = message.requestId as string;
    const started = performance.now();
    const audio = message.audio as Float32Array | undefined;
    if (!audio || audio.length === 0) {
      post({ type: "RESULT", requestId, text: "", elapsedMs: 0 });
      return;
    }
    try {
      const recogniser = await getPipeline(model, locations);
      const language = String(message.language ?? "");
      const options: Record<string, unknown> = { task: "transcribe", chunk_length_s: 30, stride_length_s: 5 };
      if (language && language !== "auto") options.language = language;
      const result = await recogniser(audio, options);
      const first = Array.isArray(result) ? result[0] : result;
      const text = String((first as { text?: unknown } | undefined)?.text ?? "").trim();
      post({ type: "RESULT", requestId, text, elapsedMs: Math.round(performance.now() - started) });
    } catch (failure) {
      post({ type: "ERROR", requestId, error: errorText(failure) });
    }
  };
}
