// The zero-knowledge backup file of the profile document: encrypted in the page with a
// passphrase (PBKDF2-SHA256, 250,000 iterations, AES-256-GCM through WebCrypto), so that neither
// the passphrase nor the plain document leaves the device.

export const ZK_FORMAT = "quendrial-zk-backup-v1";
const kIterations = 250_000;

/** The failures, each a code the panel turns into the interface language's message. */
export type ZkFailure =
  "short_passphrase" | "no_webcrypto" | "empty_passphrase" | "not_json" | "unknown_format" | "decrypt";

export class ZkBackupError extends Error {
  constructor(readonly code: ZkFailure) {
    super(code);
  }
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

async function deriveKey(passphrase: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey("raw", new TextEncoder().encode(passphrase), "PBKDF2", false, [
    "deriveKey",
  ]);
  return crypto.subtle.deriveKey(
    { name: "PBKDF2", hash: "SHA-256", salt, iterations: kIterations },
    material,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
}

export async function encryptBackup(document: unknown, passphrase: string): Promise<string> {
  const secret = passphrase.trim();
  if (secret.length < 6) throw new ZkBackupError("short_passphrase");
  if (!globalThis.crypto?.subtle) throw new ZkBackupError("no_webcrypto");
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const key = await deriveKey(secret, salt);
  const plain = new TextEncoder().encode(JSON.stringify(document));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, plain));
  const file = {
    format: ZK_FORMAT,
    kdf: "PBKDF2-SHA256",
    iterations: kIterations,
    cipher: "AES-256-GCM",
    created_at: new Date().toISOString(),
    salt_b64: toBase64(salt),
    iv_b64: toBase64(iv),
    ct_b64: toBase64(sealed),
  };
  return JSON.stringify(file, null, 2);
}

export async function decryptBackup(text: string, passphrase: string): Promise<unknown> {
  const secret = passphrase.trim();
  if (!secret) throw new ZkBackupError("empty_passphrase");
  let file: Record<string, unknown>;
  try {
    file = JSON.parse(text);
  } catch {
    throw new ZkBackupError("not_json");
  }
  const { format, cipher, salt_b64, iv_b64, ct_b64 } = (file ?? {}) as Record<string, unknown>;
  if (
    format !== ZK_FORMAT ||
    cipher !== "AES-256-GCM" ||
    typeof salt_b64 !== "string" ||
    !salt_b64 ||
    typeof iv_b64 !== "string" ||
    !iv_b64 ||
    typeof ct_b64 !== "string" ||
    !ct_b64
  ) {
    throw new ZkBackupError("unknown_format");
  }
  try {
    const key = await deriveKey(secret, fromBase64(salt_b64));
    const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv: fromBase64(iv_b64) }, key, fromBase64(ct_b64));
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plain));
  } catch {
    throw new ZkBackupError("decrypt");
  }
}

/** "quendrial-zk-backup-YYYY-MM-DD.qvvault.json" for the file's creation time. */
export function backupFileName(createdAt: string): string {
  return `quendrial-zk-backup-${createdAt.slice(0, 10)}.qvvault.json`;
}
