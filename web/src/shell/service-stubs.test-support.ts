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

/**
 * A fetch that answers each request with the JSON its path names in `answers`, else `otherwise`.
 * A function in `answers` is called at each request, so that a test can change the answer.
 */
export function answerByPath(answers: Record<string, unknown>, otherwise: unknown = {}) {
  return async (input: RequestInfo | URL) => {
    const path = new URL(String(input), "http://localhost").pathname;
    const answer = Object.hasOwn(answers, path) ? answers[path] : otherwise;
    return new Response(JSON.stringify(typeof answer === "function" ? answer() : answer), { status: 200 });
  };
}
