import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTest } from "../../shell/connection";
import { stubServiceLinks } from "../../shell/service-stubs.test-support";
import { nothingInCloud } from "../../shell/profile";
import { syncNotesNow, withNotesCloudSync } from "./notes-cloud-sync";
import { CLOUD_SYNC_ENDPOINT } from "../../shell/build-settings";
import { captureBroadcasts } from "./notes-broadcast.test-support";

let pull: Response;
const paths: string[] = [];
let posted: unknown[] = [];

beforeEach(() => {
  resetConnectionForTest();
  paths.length = 0;
  stubServiceLinks((async (input: RequestInfo | URL) => {
    const path = new URL(String(input), "http://localhost").pathname;
    paths.push(path);
    return path.endsWith("/pull") ? pull : new Response("{}");
  }) as () => Promise<Response>);
  posted = captureBroadcasts();
});
afterEach(() => vi.unstubAllGlobals());

const failed = (status: number, error: string) => new Response(JSON.stringify({ ok: false, error }), { status });

describe("syncing the notes with the cloud now", () => {
  it("pulls, then pushes, and reloads every note window", async () => {
    pull = new Response("{}");
    expect(await syncNotesNow()).toEqual({ ok: true });
    expect(paths).toEqual(["/api/profile/cloud/pull", "/api/profile/cloud/push"]);
    expect(posted).toEqual([expect.objectContaining({ type: "note-updated", noteId: "*" })]);
  });

  it("an account with nothing in the cloud yet gets the notes pushed", async () => {
    pull = failed(404, "Még nincs mentett Quendrial Cloud pillanatkép a fiókodban (404).");
    expect(await syncNotesNow()).toEqual({ ok: true });
    expect(paths).toEqual(["/api/profile/cloud/pull", "/api/profile/cloud/push"]);
  });

  it("a cloud copy that cannot be read is not replaced by a push", async () => {
    pull = failed(423, "Zero-Knowledge védelem: nem sikerült visszafejteni a felhő-pillanatképet");
    expect(await syncNotesNow()).toEqual({
      ok: false,
      error: "Zero-Knowledge védelem: nem sikerült visszafejteni a felhő-pillanatképet",
    });
    expect(paths).toEqual(["/api/profile/cloud/pull"]);
    expect(posted).toEqual([]);
  });

  it.each([
    [{ status: 404 }, true],
    [{ status: 423, message: "felhő-pillanatképet" }, false],
    [new Error("404"), false],
    [null, false],
  ])("a pull failure %j means nothing in the cloud: %s", (failure, expected) => {
    expect(nothingInCloud(failure)).toBe(expected);
  });

  it("turning the notes' cloud sync on names the default endpoint only when the profile has none", () => {
    expect(withNotesCloudSync({ etag: "e", sync_mask: { contacts: false } })).toEqual({
      etag: "e",
      cloud_endpoint_url: CLOUD_SYNC_ENDPOINT,
      sync_mask: { contacts: false, cloud_sync_enabled: true, notes: true },
    });
    expect(withNotesCloudSync({ cloud_endpoint_url: " https://sync.example.org " }).cloud_endpoint_url).toBe(
      "https://sync.example.org",
    );
  });
});
