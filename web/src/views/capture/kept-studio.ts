// The studio as it was left, kept for the life of the window: switching to another module
// unmounts the view, and coming back shows the same picture, layers, undo steps, file name and
// step counter instead of an empty studio; a recorded video not yet saved or discarded is kept
// too (also one whose recording ended because the view was closed).
import { keptSlot } from "../../helpers/kept-state";
import type { History } from "./studio-document";

export interface KeptStudio {
  history: History | null;
  size: { width: number; height: number };
  typedName: string;
  defaultName: string;
  activeLayerId: string;
  nextStep: number;
  video: { blob: Blob; url: string } | null;
}

export const keptStudio = keptSlot<KeptStudio | null>("omberlayne-studio", () => null);

/** A recording that ended after the view was closed: its video waits for the next visit. */
export function keepStudioVideo(video: KeptStudio["video"]): void {
  const kept = keptStudio.read();
  if (kept) keptStudio.write({ ...kept, video });
}
