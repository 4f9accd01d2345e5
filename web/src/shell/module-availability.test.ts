import { describe, expect, it } from "vitest";
import { moduleAvailability, servedByLocalService, type PlatformContext } from "./module-availability";

const commander = { id: "varmello", webSupported: false };
const notes = { id: "wendolary", webSupported: true };
const unflagged = { id: "pellinor" };

describe("moduleAvailability", () => {
  const cases: Array<[string, { id: string; webSupported?: boolean }, PlatformContext, string[], string]> = [
    ["desktop window opens everything", commander, { runtime: "desktop", servedByLocalService: false }, [], "ok"],
    ["phone layout opens everything", commander, { runtime: "mobile", servedByLocalService: false }, [], "ok"],
    ["served page opens a service-only module", commander, { runtime: "web", servedByLocalService: true }, [], "ok"],
    [
      "foreign page greys a desktop module",
      commander,
      { runtime: "web", servedByLocalService: false },
      [],
      "desktop_app_required",
    ],
    ["foreign page opens a web module", notes, { runtime: "web", servedByLocalService: false }, [], "ok"],
    ["foreign page opens an unflagged module", unflagged, { runtime: "web", servedByLocalService: false }, [], "ok"],
    [
      "served page greys a native-bridge module",
      unflagged,
      { runtime: "web", servedByLocalService: true },
      ["pellinor"],
      "native_bridge_required",
    ],
    [
      "foreign page greys a native-bridge module",
      notes,
      { runtime: "web", servedByLocalService: false },
      ["wendolary"],
      "native_bridge_required",
    ],
    [
      "desktop opens a native-bridge module",
      unflagged,
      { runtime: "desktop", servedByLocalService: false },
      ["pellinor"],
      "ok",
    ],
  ];
  it.each(cases)("%s", (_name, row, context, native, expected) => {
    const answer = moduleAvailability(row, context, new Set(native));
    expect(answer.available ? "ok" : answer.reason).toBe(expected);
  });
});

describe("servedByLocalService", () => {
  const cases: Array<[string, string, boolean]> = [
    ["http://127.0.0.1:7331/?token=x", "http://127.0.0.1:7331", true],
    ["http://localhost:5173/", "http://127.0.0.1:7331", true],
    ["http://[::1]:7331/", "http://[::1]:7331", true],
    ["http://192.168.1.20:7331/", "http://192.168.1.20:7331", false],
    ["http://127.0.0.1:7331/", "http://192.168.1.20:7331", false],
    ["file:///tmp/index.html", "http://127.0.0.1:7331", false],
    ["not an address", "http://127.0.0.1:7331", false],
  ];
  it.each(cases)("%s served by %s: %s", (page, service, expected) => {
    expect(servedByLocalService(page, service)).toBe(expected);
  });
});
