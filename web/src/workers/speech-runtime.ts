// The speech runtime's code (ONNX Runtime Web's WebAssembly module and its JS loader) comes from
// the address the network mode gives the worker; it runs only when its bytes are the ones this
// build was made with. Each file is fetched, its SHA-256 compared with the build's table, and the
// checked bytes handed to the runtime as blob: URLs (and the module as bytes), so nothing fetched
// unchecked is ever executed. Model weights are data and load as before.
import { kSpeechRuntime } from "../generated/speech-runtime";

export interface RuntimeFile {
  name: string;
  sha256: string;
}

export interface RuntimeFiles {
  mjs: RuntimeFile;
  wasm: RuntimeFile;
}

export interface VerifiedRuntime {
  /** blob: URLs of the checked loader and module. */
  wasmPaths: { mjs: string; wasm: string };
  /** The checked module's bytes. */
  wasmBinary: Uint8Array;
  release: () => void;
}

export const kRuntimeFiles: RuntimeFiles = kSpeechRuntime;

type Fetcher = (url: string) => Promise<Response>;

/** A load without any address to fetch from (the local-only mode, or before the terms are
 *  accepted): the model and its runtime are not on this machine, and nothing was fetched. */
export const kNoLocalSpeechModel =
  "The speech model was not found locally: nothing is downloaded without the user's network choice.";

/** A runtime file that was not run: its bytes differ from the build's, or it could not be had. */
export class RuntimeRefusal extends Error {
  constructor(
    readonly kind: "differs" | "missing",
    readonly file: string,
    readonly url: string,
    readonly detail: string,
  ) {
    super(
      kind === "differs"
        ? `The speech runtime file ${file} from ${url} differs from the installed version (${detail}); it was not run.`
        : `The speech runtime file ${file} could not be fetched from ${url} (${detail}); nothing was run.`,
    );
    this.name = "RuntimeRefusal";
  }
}

const kRefusal =
  /^The speech runtime file (\S+) (?:from (\S+) differs from the installed version|could not be fetched from (\S+)) \((.*)\)/;

/** The parts of a refusal's text as the worker sent it, or null for any other error. */
export function parseRuntimeRefusal(
  text: string,
): { kind: "differs" | "missing"; file: string; url: string; detail: string } | null {
  const match = kRefusal.exec(text);
  if (!match) return null;
  return match[2]
    ? { kind: "differs", file: match[1], url: match[2], detail: match[4] }
    : { kind: "missing", file: match[1], url: match[3], detail: match[4] };
}

const hex = (digest: ArrayBuffer) =>
  Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");

async function fetchChecked(base: string, file: RuntimeFile, fetcher: Fetcher): Promise<Uint8Array> {
  const url = new URL(file.name, base).href;
  let response: Response;
  try {
    response = await fetcher(url);
  } catch (failure) {
    throw new RuntimeRefusal("missing", file.name, url, String((failure as Error)?.message ?? failure));
  }
  if (!response.ok) throw new RuntimeRefusal("missing", file.name, url, `HTTP ${response.status}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const sha256 = hex(await crypto.subtle.digest("SHA-256", bytes));
  if (sha256 !== file.sha256)
    throw new RuntimeRefusal("differs", file.name, url, `SHA-256 ${sha256}, expected ${file.sha256}`);
  return bytes;
}

/** Fetches the runtime's loader and module from `base`, checks both, and gives them as blob: URLs. */
export async function loadVerifiedRuntime(
  base: string,
  files: RuntimeFiles = kRuntimeFiles,
  fetcher: Fetcher = (url) => fetch(url, { credentials: "omit" }),
): Promise<VerifiedRuntime> {
  const [mjs, wasm] = await Promise.all([
    fetchChecked(base, files.mjs, fetcher),
    fetchChecked(base, files.wasm, fetcher),
  ]);
  const urls = {
    mjs: URL.createObjectURL(new Blob([mjs as BlobPart], { type: "text/javascript" })),
    wasm: URL.createObjectURL(new Blob([wasm as BlobPart], { type: "application/wasm" })),
  };
  return {
    wasmPaths: urls,
    wasmBinary: wasm,
    release: () => {
      URL.revokeObjectURL(urls.mjs);
      URL.revokeObjectURL(urls.wasm);
    },
  };
}
