// The speech transcription worker: Whisper through Transformers.js on ONNX Runtime Web's
// WebAssembly back-end (one thread, 8-bit weights), off the page's main thread.
import { env, pipeline } from "@huggingface/transformers";
import { createSpeechGlue, type SpeechLibrary } from "./speech-pipeline";

const scope = self as unknown as {
  postMessage: (message: unknown) => void;
  onmessage: ((event: MessageEvent) => void) | null;
};

const handle = createSpeechGlue({ env, pipeline } as unknown as SpeechLibrary, (message) => scope.postMessage(message));

scope.onmessage = (event) => void handle(event.data as Record<string, unknown>);
