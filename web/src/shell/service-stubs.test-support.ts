// For component tests: the page's service links replaced, so that a component can be mounted
// without a running service. Call it in a beforeEach and `vi.unstubAllGlobals()` after each test.
import { vi } from "vitest";

/** Every request answers with what `answer` gives (or throws); the event socket opens to nothing. */
export function stubServiceLinks(answer: () => Promise<Response>): void {
  vi.stubGlobal("fetch", vi.fn(answer));
  vi.stubGlobal(
    "WebSocket",
    class {
      close() {}
    },
  );
}

/** A service with nothing stored: every list is empty. */
export const emptyLists = async () => new Response("[]", { status: 200 });
