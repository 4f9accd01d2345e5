// The storage providers the cloud view offers, with their defaults and setup help, and the
// connection form's rules.
import { CLOUD_SERVICE_HOST, CLOUD_SERVICE_URL } from "../../shell/build-settings";

export interface Provider {
  id: string;
  name: string;
  /** The Hungarian name where it differs. */
  nameHu?: string;
  port: number;
  host: string;
  bucket: boolean;
  userIsName: boolean;
  color: string;
  taglineHu: string;
  taglineEn: string;
  console: string;
  stepsHu: string[];
  stepsEn: string[];
}

const p = (
  id: string,
  name: string,
  port: number,
  host: string,
  bucket: boolean,
  userIsName: boolean,
  color: string,
  taglineHu: string,
  taglineEn: string,
  console: string,
  stepsHu: string[],
  stepsEn: string[],
): Provider => ({ id, name, port, host, bucket, userIsName, color, taglineHu, taglineEn, console, stepsHu, stepsEn });

export const PROVIDERS: readonly Provider[] = [
  p(
    "google_drive",
    "Google Drive",
    443,
    "www.googleapis.com",
    false,
    false,
    "#1A73E8",
    "Személyes és Workspace meghajtók",
    "Personal and Workspace drives",
    "https://console.cloud.google.com/apis/credentials",
    [
      "Nyisd meg a Google Cloud Console-t.",
      "Kapcsold be a Drive API-t.",
      "Készíts OAuth kliens azonosítót, és másold be a kulcsot.",
    ],
    ["Open the Google Cloud Console.", "Enable the Drive API.", "Create an OAuth client and paste its key."],
  ),
  p(
    "onedrive",
    "OneDrive",
    443,
    "graph.microsoft.com",
    false,
    false,
    "#0078D4",
    "Microsoft 365 és személyes OneDrive",
    "Microsoft 365 and personal OneDrive",
    "https://entra.microsoft.com/",
    ["Regisztrálj alkalmazást az Entra ID-ben.", "Adj Files.ReadWrite jogot.", "Másold be a kliens titkot."],
    ["Register an app in Entra ID.", "Grant Files.ReadWrite.", "Paste the client secret."],
  ),
  p(
    "s3",
    "Amazon S3",
    443,
    "s3.amazonaws.com",
    true,
    false,
    "#FF9900",
    "Objektumtár vödrökkel",
    "Object storage with buckets",
    "https://console.aws.amazon.com/iam/",
    [
      "Hozz létre IAM felhasználót.",
      "Adj neki hozzáférést a vödörhöz (s3:GetObject, s3:PutObject).",
      "Másold be az access key-t és a titkos kulcsot.",
    ],
    [
      "Create an IAM user.",
      "Grant it access to the bucket (s3:GetObject, s3:PutObject).",
      "Paste the access key and secret key.",
    ],
  ),
  p(
    "r2",
    "Cloudflare R2",
    443,
    "<account>.r2.cloudflarestorage.com",
    true,
    false,
    "#F38020",
    "S3-kompatibilis, kimenő díj nélkül",
    "S3-compatible, no egress fees",
    "https://dash.cloudflare.com/",
    ["Nyisd meg az R2 oldalt.", "Készíts API tokent objektum írási joggal.", "Másold be az access key-t és a titkot."],
    ["Open the R2 page.", "Create an API token with object write access.", "Paste the access key and secret."],
  ),
  {
    nameHu: "Quendrial Cloud (100 MB ingyen + kredit)",
    ...p(
      "quendrial_vurad",
      "Quendrial Cloud (100 MB free + credits)",
      443,
      CLOUD_SERVICE_HOST,
      true,
      false,
      "#7C3AED",
      "A Quendrial saját, végponttól végpontig titkosított tárhelye",
      "Quendrial's own end-to-end encrypted storage",
      CLOUD_SERVICE_URL,
      [
        "Jelentkezz be a Quendrial fiókoddal.",
        "A 100 MB ingyenes keret azonnal használható.",
        "Több helyhez kreditet válthatsz.",
      ],
      [
        "Sign in with your Quendrial account.",
        "The free 100 MB quota is ready at once.",
        "Buy credits for more space.",
      ],
    ),
  },
  p(
    "dropbox",
    "Dropbox",
    443,
    "api.dropboxapi.com",
    false,
    false,
    "#0061FF",
    "Dropbox fiókok és csapatmappák",
    "Dropbox accounts and team folders",
    "https://www.dropbox.com/developers/apps",
    [
      "Hozz létre alkalmazást a Dropbox App Console-ban.",
      "Adj files.content.write jogot.",
      "Generálj hozzáférési tokent.",
    ],
    ["Create an app in the Dropbox App Console.", "Grant files.content.write.", "Generate an access token."],
  ),
  p(
    "webdav",
    "WebDAV / Nextcloud",
    443,
    "cloud.example.org/remote.php/dav",
    false,
    true,
    "#0082C9",
    "Saját szerver vagy Nextcloud",
    "Your own server or Nextcloud",
    "https://docs.nextcloud.com/",
    [
      "Nextcloudban nyisd meg a Biztonság beállításokat.",
      "Készíts alkalmazás jelszót.",
      "Add meg a felhasználónevet és a jelszót.",
    ],
    ["In Nextcloud open Security settings.", "Create an app password.", "Enter the user name and that password."],
  ),
  p(
    "ftp",
    "FTP",
    21,
    "ftp.example.org",
    false,
    true,
    "#64748B",
    "Klasszikus fájlszerver (titkosítás nélkül)",
    "Classic file server (unencrypted)",
    "",
    [
      "Kérd el a szerver címét.",
      "Kérj a szerver gazdájától felhasználót írási joggal a távoli mappára.",
      "Add meg a felhasználót és a jelszót.",
    ],
    [
      "Get the server address.",
      "Ask the server's owner for a user with write permission on the remote folder.",
      "Enter the user and password.",
    ],
  ),
  p(
    "ftps",
    "FTPS (TLS)",
    990,
    "ftps.example.org",
    false,
    true,
    "#475569",
    "FTP TLS titkosítással",
    "FTP over TLS",
    "",
    [
      "Kérd el a szerver címét és TLS portját.",
      "Kérj a szerver gazdájától felhasználót írási joggal a távoli mappára.",
      "Add meg a felhasználót és a jelszót.",
    ],
    [
      "Get the server address and TLS port.",
      "Ask the server's owner for a user with write permission on the remote folder.",
      "Enter the user and password.",
    ],
  ),
  p(
    "sftp",
    "SFTP (SSH)",
    22,
    "sftp.example.org",
    false,
    true,
    "#0F766E",
    "Fájlátvitel SSH-n",
    "File transfer over SSH",
    "",
    [
      "Kérd el a szerver címét.",
      "Kulccsal belépéshez tedd a nyilvános kulcsot a szerver authorized_keys fájljába, és kérj írási jogot a távoli mappára.",
      "Add meg a felhasználót és a jelszót vagy kulcsot.",
    ],
    [
      "Get the server address.",
      "To sign in with a key, add its public key to the server's authorized_keys file and ask for write permission on the remote folder.",
      "Enter the user and a password or key.",
    ],
  ),
];

export const providerById = (id: string): Provider => PROVIDERS.find((row) => row.id === id) ?? PROVIDERS[0];

/** Whether the provider is a server of the user's own, whose host the service reaches wherever
 *  it is, the local network included. */
export const ownServer = (id: string): boolean => ["webdav", "ftp", "ftps", "sftp"].includes(id);

export interface ConnectionForm {
  name: string;
  host: string;
  port: string;
  bucket: string;
  region: string;
  remotePath: string;
  username: string;
  secret: string;
  usageMode: "virtual_drive" | "backup_only" | "both";
  mountLabel: string;
  mountDir: string;
  schedule: "manual" | "hourly" | "daily";
  backupSource: string;
}

export function emptyForm(provider: Provider): ConnectionForm {
  return {
    name: provider.name,
    host: provider.host,
    port: String(provider.port),
    bucket: "",
    region: "eu-central-1",
    remotePath: "/",
    username: "",
    secret: "",
    usageMode: "both",
    mountLabel: "",
    mountDir: "",
    schedule: "daily",
    backupSource: "",
  };
}

/** Whether the port field holds a number no port can be (a fraction, below 1 or above 65535);
 *  a blank field, 0 or a text that is no number stands for 443. */
export function portOutOfRange(form: ConnectionForm): boolean {
  const port = Number(form.port.trim());
  return Number.isFinite(port) && port !== 0 && !(Number.isInteger(port) && port >= 1 && port <= 65535);
}

/** The body a save sends; a blank secret is left out, which keeps the stored one. */
export function connectionBody(
  form: ConnectionForm,
  provider: string,
  editingId: string | null,
): Record<string, unknown> {
  const port = Number(form.port);
  const secret = form.secret.trim();
  return {
    ...(editingId ? { id: editingId } : {}),
    name: form.name.trim(),
    provider,
    host: form.host.trim(),
    port: Number.isFinite(port) && port > 0 ? port : 443,
    // A bucket typed for another provider stays in the form; a provider without the field has none.
    bucket: providerById(provider).bucket ? form.bucket : "",
    region: form.region.trim(),
    remote_path: form.remotePath.trim() || "/",
    username: form.username.trim(),
    ...(secret ? { secret_plaintext: secret } : {}),
    sync_mode: form.usageMode === "backup_only" ? "backup" : "mount",
    usage_mode: form.usageMode,
    mount_label: form.mountLabel.trim() || form.name.trim(),
    mount_local_dir: form.mountDir.trim(),
    backup_schedule: form.schedule,
    backup_source_uri: form.backupSource.trim(),
  };
}
