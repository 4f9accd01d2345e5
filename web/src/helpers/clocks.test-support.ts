// The page's two clocks under a test's hand: the time zone the page runs in, and a wall clock
// (Date.now) that can be set back or forward apart from the monotonic one (performance.now).
import { afterAll, beforeAll, vi } from "vitest";

/** Runs the tests of the enclosing describe block in `zone` (an IANA name). */
export function inTimeZone(zone: string): void {
  let saved: string | undefined;
  beforeAll(() => {
    saved = process.env.TZ;
    process.env.TZ = zone;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });
}

export interface HeldClocks {
  /** Moves the wall clock only, as NTP or the user would. */
  setWallBy(ms: number): void;
  /** Lets time pass: both clocks move. */
  pass(ms: number): void;
  restore(): void;
}

/** Holds Date.now at `wallMs` and performance.now at `steadyMs` until told to move. */
export function holdClocks(wallMs: number, steadyMs = 50_000): HeldClocks {
  let wall = wallMs;
  let steady = steadyMs;
  const wallNow = vi.spyOn(Date, "now").mockImplementation(() => wall);
  const steadyNow = vi.spyOn(performance, "now").mockImplementation(() => steady);
  return {
    setWallBy: (ms) => {
      wall += ms;
    },
    pass: (ms) => {
      wall += ms;
      steady += ms;
    },
    restore: () => {
      wallNow.mockRestore();
      steadyNow.mockRestore();
    },
  };
}
