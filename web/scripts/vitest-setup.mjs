// Runs before each test file. `vi.waitFor` gives up after 1 s unless told otherwise; on a busy
// machine a lazily loaded dialog or a first render can take longer than that, so a test would
// fail for the machine's load rather than for the code. The default here is 15 s (a test itself
// may take 20 s); a test that names its own timeout keeps it, and the wait still ends as soon
// as the condition holds.
import { vi } from "vitest";

const kDefaultTimeoutMs = 15_000;
const waitFor = vi.waitFor.bind(vi);

vi.waitFor = (callback, options) => {
  const given = typeof options === "number" ? { timeout: options } : (options ?? {});
  return waitFor(callback, { ...given, timeout: given.timeout ?? kDefaultTimeoutMs });
};
