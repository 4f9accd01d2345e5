// Settings of the build: the maker's addresses and the application's identity. One place, so a
// build for another deployment changes only this file.

export const APP_NAME = "Quendrial Zozuz";
export const APP_VERSION = "2.32.0";
export const APP_ID = "quendrial-space";

export const IDENTITY_SERVICE_NAME = "Quendrial ID";
export const IDENTITY_SERVICE_URL = "https://id.quendrial.eu";
export const CLOUD_SITE_URL = "https://quendrial.eu";
/** The maker's cloud storage service: its host and its web application. */
export const CLOUD_SERVICE_HOST = "cloud.quendrial.app";
export const CLOUD_SERVICE_URL = `https://${CLOUD_SERVICE_HOST}/`;
export const CLOUD_SYNC_ENDPOINT = "https://sync.quendrial.eu/v1/profile";
export const TERMS_PAGE_URL = `${CLOUD_SITE_URL}/aszf/early-alpha/`;
export const SUPPORT_PAGE_URL = `${CLOUD_SITE_URL}/tamogatas/`;
export const ISSUE_TRACKER_URL = "https://github.com/vurad/quendrial-zozuz/issues/new";
export const SOURCE_REPOSITORY_URL = "https://github.com/vurad/quendrial-zozuz";

export const MAKER_ENDPOINTS = {
  relay_url: "https://relay.quendrial.eu",
  pkarr_url: "https://pkarr.quendrial.eu",
  dns_origin: "dns.quendrial.eu",
  ice_api_url: "https://ice.quendrial.eu/v1/servers",
  stun_url: "stun:stun.quendrial.eu:3478",
  signal_ws_url: "wss://signal.quendrial.eu/ws/call",
  registry_url: "https://registry.quendrial.eu/index.json",
  updates_url: "https://releases.quendrial.eu/latest.json",
  models_base_url: "https://models.quendrial.eu",
} as const;

export const PUBLIC_ENDPOINTS = {
  stun_url: "stun:stun.l.google.com:19302",
  call_stun_urls: ["stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"],
  registry_url: "https://registry.quendrial.eu/public/index.json",
  updates_url: "https://github.com/vurad/quendrial-zozuz/releases/latest/download/latest.json",
  model_hub_url: "https://huggingface.co",
  speech_runtime_cdn: "https://cdn.jsdelivr.net/npm/",
} as const;

/** The maker's ecosystem sites (web module, control deck) and the first-party domains. */
export const ECOSYSTEM_SITES = {
  vurad: "https://app.quendrial.eu/",
  identity: "https://id.quendrial.eu/",
  vennadorwick: "https://vennadorwick.eu/",
  dernhallow: "https://dernhallow.eu/",
  thessik: "https://thessik.eu/",
  vastremond: "https://vastremond.eu/",
  ostrivel: "https://ostrivel.eu/",
  fenwarrick: "https://fenwarrick.eu/",
  brellowick: "https://brellowick.eu/",
  storageShop: `${CLOUD_SITE_URL}/tarhely/#vasarlas`,
  makerShop: "https://shop.vennadorwick.eu/",
} as const;
export const FIRST_PARTY_DOMAINS = {
  cloud: "quendrial.eu",
  identity: "id.quendrial.eu",
  maker: "vennadorwick.eu",
  thessik: "thessik.eu",
  dernhallow: "dernhallow.eu",
} as const;
/** The marketplace's code host: item repositories, the registry repository's new-file page. */
export const MARKETPLACE_REPO_BASE = "https://github.com/quendrial";
export const MARKETPLACE_REGISTRY_NEW_FILE = "https://github.com/quendrial/marketplace-registry/new/main";
export const FALLBACK_REGISTRY_URL = "https://registry.vennadorwick.eu/index.json";

/** The maker's legal pages and the addresses the account menu and the settings open. */
export const PRIVACY_POLICY_URL = "https://vennadorwick.eu/adatvedelem/";
export const ACCOUNT_DELETION_URL = `${PRIVACY_POLICY_URL}#fiok-torlese`;
export const ALPHA_TERMS_URL = TERMS_PAGE_URL;
export const GENERAL_TERMS_URL = `${CLOUD_SITE_URL}/aszf/`;
export const IDENTITY_WEB_ACCOUNT_URL = "https://app.quendrial.eu/account";
export const SUPPORT_EMAIL = "support@quendrial.eu";
/** The release repository the updates come from, and its public issue tracker. */
export const RELEASE_REPOSITORY = "vurad/quendrial-zozuz";
export const ANDROID_LATEST_APK_URL = "https://releases.quendrial.eu/android/latest.apk";
export const ANDROID_STORE_URL = "https://play.google.com/store/apps/details?id=eu.quendrial.zozuz";
