import { afterEach, describe, expect, it, vi } from "vitest";
import { backupFileName, decryptBackup, encryptBackup, ZkBackupError, type ZkFailure } from "./zk-backup";

const profile = { theme: "dark", workspaces: [{ id: "w1", name: "Műhely" }] };
const kPass = "correct horse";

/** The failure code of `work`, or null when it succeeded. */
async function failureOf(work: Promise<unknown>): Promise<ZkFailure | null> {
  try {
    await work;
    return null;
  } catch (failure) {
    if (failure instanceof ZkBackupError) return failure.code;
    throw failure;
  }
}
const edited = (text: string, change: Record<string, unknown>) => JSON.stringify({ ...JSON.parse(text), ...change });

afterEach(() => vi.unstubAllGlobals());

describe("the backup file", () => {
  it("holds its members in order, with a 16-byte salt, a 12-byte nonce and the tag after the ciphertext", async () => {
    const text = await encryptBackup(profile, `  ${kPass}  `);
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual([
      "format",
      "kdf",
      "iterations",
      "cipher",
      "created_at",
      "salt_b64",
      "iv_b64",
      "ct_b64",
    ]);
    expect(file).toMatchObject({
      format: "quendrial-zk-backup-v1",
      kdf: "PBKDF2-SHA256",
      iterations: 250000,
      cipher: "AES-256-GCM",
    });
    expect(file.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(atob(file.salt_b64)).toHaveLength(16);
    expect(atob(file.iv_b64)).toHaveLength(12);
    expect(atob(file.ct_b64)).toHaveLength(new TextEncoder().encode(JSON.stringify(profile)).length + 16);
    expect(text).toContain('\n  "format"');
    expect(await decryptBackup(text, kPass)).toEqual(profile);
  });

  it("differs in salt, nonce and ciphertext between two exports of the same document", async () => {
    const [first, second] = (await Promise.all([encryptBackup(profile, kPass), encryptBackup(profile, kPass)])).map(
      (text) => JSON.parse(text),
    );
    for (const member of ["salt_b64", "iv_b64", "ct_b64"]) expect(first[member]).not.toBe(second[member]);
  });

  it("is named after its UTC creation day", () => {
    expect(backupFileName("2026-03-04T23:59:59.999Z")).toBe("quendrial-zk-backup-2026-03-04.qvvault.json");
  });
});

describe("the passphrase", () => {
  it("of five characters among spaces is refused on export, taken on import and fails to decrypt", async () => {
    expect(await failureOf(encryptBackup(profile, "  abcde  "))).toBe("short_passphrase");
    const text = await encryptBackup(profile, kPass);
    expect(await failureOf(decryptBackup(text, "  abcde  "))).toBe("decrypt");
    expect(await failureOf(decryptBackup(text, "   "))).toBe("empty_passphrase");
  });
});

describe("reading a file", () => {
  it.each<[string, Record<string, unknown>, ZkFailure | null]>([
    ["another iteration count", { iterations: 1000 }, null],
    ["another kdf name", { kdf: "scrypt" }, null],
    ["another cipher", { cipher: "AES-128-CBC" }, "unknown_format"],
    ["another format", { format: "quendrial-zk-backup-v2" }, "unknown_format"],
    ["no salt", { salt_b64: "" }, "unknown_format"],
    ["no nonce", { iv_b64: undefined }, "unknown_format"],
    ["a damaged ciphertext", { ct_b64: btoa("not the sealed bytes at all") }, "decrypt"],
    ["a ciphertext that is no base64", { ct_b64: "***" }, "decrypt"],
  ])("with %s gives %s", async (_case, change, failure) => {
    const text = edited(await encryptBackup(profile, kPass), change);
    expect(await failureOf(decryptBackup(text, kPass))).toBe(failure);
  });

  it.each([["{ not json"], [""]])("refuses %j as no JSON", async (text) => {
    expect(await failureOf(decryptBackup(text, kPass))).toBe("not_json");
  });

  it("refuses JSON that is no object as an unknown format", async () => {
    expect(await failureOf(decryptBackup("null", kPass))).toBe("unknown_format");
  });
});

describe("without WebCrypto", () => {
  it("refuses to export and fails to decrypt", async () => {
    const text = await encryptBackup(profile, kPass);
    vi.stubGlobal("crypto", {});
    expect(await failureOf(encryptBackup(profile, kPass))).toBe("no_webcrypto");
    expect(await failureOf(decryptBackup(text, kPass))).toBe("decrypt");
  });
});
