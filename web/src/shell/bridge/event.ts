// The shell's event channel (listen, stop listening, emit to every window): loaded on first use.
import { shellBridge } from "./detect";

export type Unlisten = () => void;

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(`Not running in the desktop shell: ${event}`);
  const unlisten = await bridge.listen(event, (payload) => handler(payload as T));
  return typeof unlisten === "function" ? unlisten : () => {};
}

export async function emit(event: string, payload: unknown): Promise<void> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(`Not running in the desktop shell: ${event}`);
  await bridge.emit(event, payload);
}
