// For tests: the notes' broadcast channel replaced by one that keeps what the page posts on it.
// Call it in a beforeEach and `vi.unstubAllGlobals()` after each test. Never part of the page.
import { vi } from "vitest";

export function captureBroadcasts(): unknown[] {
  const posted: unknown[] = [];
  vi.stubGlobal(
    "BroadcastChannel",
    class {
      postMessage(message: unknown) {
        posted.push(message);
      }
      close() {}
    },
  );
  return posted;
}
