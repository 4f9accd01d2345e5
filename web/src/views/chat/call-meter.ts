// The speaking level of the call's own microphone: an analyser on the local stream sampled every
// 140 ms. Answers the stop function, or null when the stream has no audio or the browser no
// AudioContext.
import { levelOf } from "./call-rules";

/** Calls `onTick` every 140 ms with a function that measures the current level (0 to 1). */
export function startSpeakingMeter(stream: MediaStream, onTick: (level: () => number) => void): (() => void) | null {
  if (!stream.getAudioTracks().length || typeof AudioContext === "undefined") return null;
  const context = new AudioContext();
  void context.resume().catch(() => undefined);
  const analyser = context.createAnalyser();
  analyser.fftSize = 256;
  context.createMediaStreamSource(stream).connect(analyser);
  const bins = new Uint8Array(analyser.frequencyBinCount);
  const timer = setInterval(
    () =>
      onTick(() => {
        analyser.getByteFrequencyData(bins);
        return levelOf(bins);
      }),
    140,
  );
  return () => {
    clearInterval(timer);
    void context.close().catch(() => undefined);
  };
}
