// The composer's small intent network (TensorFlow.js, loaded on demand as its own chunk):
// trained once per page on the built-in samples and shared by every caller. Any failure leaves
// it unavailable and the keyword rules decide alone.
import { featureVector, kIntents, kKeywords, kTrainingSamples } from "./intent-rules";

type Tf = typeof import("@tensorflow/tfjs");
type Model = import("@tensorflow/tfjs").Sequential;

interface Network {
  tf: Tf;
  model: Model;
}

let training: Promise<Network | null> | null = null;
let ready: Network | null = null;
const listeners = new Set<(ready: boolean) => void>();

async function train(load: () => Promise<Tf>): Promise<Network | null> {
  try {
    const tf = await load();
    try {
      await tf.setBackend("cpu");
    } catch {
      // Whichever back-end the library picks serves as well.
    }
    await tf.ready();
    const inputs = tf.tensor2d(kTrainingSamples.map(([text]) => featureVector(text)));
    const labels = tf.tensor2d(kTrainingSamples.map(([, intent]) => kIntents.map((name) => (name === intent ? 1 : 0))));
    const model = tf.sequential();
    model.add(tf.layers.dense({ units: 24, activation: "relu", inputShape: [kKeywords.length] }));
    model.add(tf.layers.dense({ units: 14, activation: "relu" }));
    model.add(tf.layers.dense({ units: kIntents.length, activation: "softmax" }));
    model.compile({ optimizer: tf.train.adam(0.06), loss: "categoricalCrossentropy" });
    try {
      await model.fit(inputs, labels, { epochs: 38, shuffle: true, verbose: 0 });
    } finally {
      inputs.dispose();
      labels.dispose();
    }
    ready = { tf, model };
    for (const listener of listeners) listener(true);
    return ready;
  } catch {
    return null;
  }
}

/** Trains the network once; concurrent callers wait for the same training. */
export function ensureIntentNetwork(load: () => Promise<Tf> = () => import("@tensorflow/tfjs")): Promise<boolean> {
  training ??= train(load);
  return training.then((network) => network !== null);
}

export function intentNetworkReady(): boolean {
  return ready !== null;
}

/** Called once the network is ready (at once when it already is); returns the unsubscribe. */
export function onIntentNetworkReady(listener: (ready: boolean) => void): () => void {
  if (ready) listener(true);
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The five probabilities for a text, in the order of `kIntents`; null while not ready. */
export function predictIntent(text: string): number[] | null {
  if (!ready) return null;
  const { tf, model } = ready;
  return tf.tidy(() => {
    const output = model.predict(tf.tensor2d([featureVector(text)])) as import("@tensorflow/tfjs").Tensor;
    return Array.from(output.dataSync());
  });
}

/** Forgets the trained network (tests). */
export function resetIntentNetworkForTests(): void {
  ready?.model.dispose();
  ready = null;
  training = null;
  listeners.clear();
}
