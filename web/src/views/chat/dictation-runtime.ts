// The dictation's engine put together for the chat view: the speech worker, the browser's
// microphone recorder and the texts of the engine's failures. Loaded when dictation is first
// used (the microphone, its settings), not with the chat view.
import { speechModelLocations } from "../../shell/network-mode";
import { kNoLocalSpeechModel, parseRuntimeRefusal } from "../../workers/speech-runtime";
import { DictationEngine, type WorkerLike } from "./dictation-engine";
import { isMissingModel, storedModel } from "./dictation-settings";
import { createBrowserRecorder } from "./pcm-recorder";

export interface DictationWords {
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: readonly unknown[]) => string;
}

/** A new engine; `words` answers the page's current lookups. */
export function createDictationEngine(words: () => DictationWords): DictationEngine {
  return new DictationEngine({
    createWorker: () =>
      new Worker(new URL("../../workers/speech-worker.ts", import.meta.url), {
        type: "module",
      }) as unknown as WorkerLike,
    createRecorder: () =>
      createBrowserRecorder({
        noMicrophone: words().tr(
          "A mikrofon nem elérhető ebben a böngészőben/WebView-ban.",
          "Microphone is unavailable in this browser/WebView.",
        ),
        noAudioContext: words().tr("AudioContext nem támogatott.", "AudioContext is not supported."),
      }),
    locations: () => speechModelLocations(),
    describeError: (error, modelId, offlineOnly) => {
      if (error.includes(kNoLocalSpeechModel))
        return words().trf(
          "A diktáláshoz a(z) {0} beszédmodell kell, de ez nincs meg ezen a gépen: helyi módban, illetve a feltételek elfogadása előtt semmi sem töltődik le.",
          "Dictation needs the speech model {0}, which is not on this machine: in local-only mode, and before the terms are accepted, nothing is downloaded.",
          [modelId],
        );
      const refused = parseRuntimeRefusal(error);
      if (refused?.kind === "differs")
        return words().trf(
          "A(z) {0} beszédfelismerő futtatófájl ({1}) eltér a telepített változattól, ezért nem futott le.",
          "The speech runtime file {0} ({1}) differs from the installed version, so it was not run.",
          [refused.file, refused.url],
        );
      if (isMissingModel(error, offlineOnly))
        return words().trf(
          "A(z) {0} beszédmodell nincs telepítve ezen a gépen (helyi módban semmi sem tölthető le).",
          "The speech model {0} is not installed on this machine (local-only mode downloads nothing).",
          [modelId],
        );
      if (refused)
        return words().trf(
          "A(z) {0} beszédfelismerő futtatófájl nem tölthető le innen: {1} ({2}); semmi sem futott le.",
          "The speech runtime file {0} could not be fetched from {1} ({2}); nothing was run.",
          [refused.file, refused.url, refused.detail],
        );
      if (/fetch|network|could not locate|404/i.test(error))
        return words().trf(
          "A(z) {0} beszédmodell nincs telepítve, és nem tölthető le: {1}",
          "The speech model {0} is not installed and could not be downloaded: {1}",
          [modelId, error],
        );
      return error;
    },
    initialModel: storedModel(),
  });
}
