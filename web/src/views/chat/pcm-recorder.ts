// The microphone as raw samples: one channel through a script processor, a level every 120 ms,
// and on stop the blocks joined and resampled to the 16 kHz the speech model reads.
import type { PcmRecorder } from "./dictation-engine";

export const kTargetRate = 16_000;

/** Linear interpolation down (or up) to 16 kHz; unchanged at 16 kHz or when empty. */
export function resampleTo16k(input: Float32Array, rate: number): Float32Array {
  if (rate === kTargetRate || input.length === 0) return input;
  const ratio = rate / kTargetRate;
  const length = Math.max(1, Math.round(input.length / ratio));
  const output = new Float32Array(length);
  for (let i = 0; i < length; i += 1) {
    const position = i * ratio;
    const left = Math.min(Math.floor(position), input.length - 1);
    const right = Math.min(left + 1, input.length - 1);
    const fraction = position - left;
    output[i] = input[left] + (input[right] - input[left]) * fraction;
  }
  return output;
}

/** The mean absolute value of every eighth sample, times 5.5, at most 1. */
export function blockLevel(block: Float32Array): number {
  let sum = 0;
  let count = 0;
  for (let i = 0; i < block.length; i += 8) {
    sum += Math.abs(block[i]);
    count += 1;
  }
  return count ? Math.min(1, (sum / count) * 5.5) : 0;
}

export function joinBlocks(blocks: readonly Float32Array[]): Float32Array {
  const total = blocks.reduce((sum, block) => sum + block.length, 0);
  const joined = new Float32Array(total);
  let offset = 0;
  for (const block of blocks) {
    joined.set(block, offset);
    offset += block.length;
  }
  return joined;
}

export interface RecorderTexts {
  noMicrophone: string;
  noAudioContext: string;
}

type AudioContextClass = typeof AudioContext;

export function createBrowserRecorder(texts: RecorderTexts): PcmRecorder {
  let stream: MediaStream | null = null;
  let context: AudioContext | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  let processor: ScriptProcessorNode | null = null;
  let timer = 0;
  let blocks: Float32Array[] = [];
  let rate = 48_000;

  const release = () => {
    window.clearInterval(timer);
    processor?.disconnect();
    source?.disconnect();
    if (processor) processor.onaudioprocess = null;
    void context?.close().catch(() => undefined);
    for (const track of stream?.getTracks() ?? []) track.stop();
    stream = null;
    context = null;
    source = null;
    processor = null;
  };

  return {
    async start(tick) {
      if (!navigator.mediaDevices?.getUserMedia) throw new Error(texts.noMicrophone);
      const media = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
        video: false,
      });
      stream = media;
      const Context: AudioContextClass | undefined =
        window.AudioContext ?? (window as unknown as { webkitAudioContext?: AudioContextClass }).webkitAudioContext;
      if (!Context) {
        release();
        throw new Error(texts.noAudioContext);
      }
      context = new Context();
      rate = context.sampleRate || 48_000;
      source = context.createMediaStreamSource(media);
      processor = context.createScriptProcessor(4096, 1, 1);
      let level = 0;
      blocks = [];
      processor.onaudioprocess = (event) => {
        const block = new Float32Array(event.inputBuffer.getChannelData(0));
        blocks.push(block);
        level = blockLevel(block);
      };
      source.connect(processor);
      processor.connect(context.destination);
      const started = Date.now();
      timer = window.setInterval(() => tick(level, Math.floor((Date.now() - started) / 1000)), 120);
    },
    stop() {
      const joined = joinBlocks(blocks);
      blocks = [];
      const sampleRate = rate;
      release();
      return resampleTo16k(joined, sampleRate);
    },
    discard() {
      blocks = [];
      release();
    },
  };
}
