import { describe, expect, it } from "vitest";
import { connectionBody, emptyForm, portOutOfRange, providerById, PROVIDERS } from "./providers";

describe("cloud connection form", () => {
  it("lists the ten providers with their default ports", () => {
    expect(PROVIDERS.map((p) => [p.id, p.port])).toEqual([
      ["google_drive", 443],
      ["onedrive", 443],
      ["s3", 443],
      ["r2", 443],
      ["quendrial_vurad", 443],
      ["dropbox", 443],
      ["webdav", 443],
      ["ftp", 21],
      ["ftps", 990],
      ["sftp", 22],
    ]);
  });
  it("gives every provider three or four setup steps in both languages", () => {
    for (const provider of PROVIDERS) {
      expect(provider.stepsHu.length, provider.id).toBeGreaterThanOrEqual(3);
      expect(provider.stepsHu.length, provider.id).toBeLessThanOrEqual(4);
      expect(provider.stepsEn.length, provider.id).toBe(provider.stepsHu.length);
    }
  });
  it("leaves a blank secret out, so an edit keeps the stored one", () => {
    const form = {
      ...emptyForm(providerById("sftp")),
      name: " Box ",
      secret: "   ",
      port: "x",
      usageMode: "backup_only" as const,
      remotePath: " ",
    };
    const body = connectionBody(form, "sftp", "cld_1");
    expect(body).not.toHaveProperty("secret_plaintext");
    expect(body).toMatchObject({
      id: "cld_1",
      name: "Box",
      port: 443,
      sync_mode: "backup",
      remote_path: "/",
      mount_label: "Box",
    });
    expect(connectionBody({ ...form, secret: " pw " }, "sftp", null)).toMatchObject({ secret_plaintext: "pw" });
    expect(connectionBody(form, "sftp", null)).not.toHaveProperty("id");
  });
  it("sends the bucket only for a provider that has the field", () => {
    const form = { ...emptyForm(providerById("s3")), bucket: "photos" };
    expect(connectionBody(form, "s3", null)).toMatchObject({ bucket: "photos" });
    expect(connectionBody(form, "sftp", null)).toMatchObject({ bucket: "" });
  });
  it.each([
    ["", false],
    ["0", false],
    ["abc", false],
    ["1", false],
    [" 22 ", false],
    ["65535", false],
    ["65536", true],
    ["99999", true],
    ["-5", true],
    ["21.5", true],
  ])("takes the port %j as out of range: %s", (port, refused) => {
    expect(portOutOfRange({ ...emptyForm(providerById("ftp")), port })).toBe(refused);
  });
});
