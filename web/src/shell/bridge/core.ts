// The page-side half of the shell's command channel: loaded on first use, so a page outside the
// desktop shell never loads it.
import { shellBridge } from "./detect";

export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(`Not running in the desktop shell: ${command}`);
  return (await bridge.invoke(command, args ?? {})) as T;
}
