// The page's copy of the network mode: the service holds the authoritative choice, but the page
// contacts a few endpoints itself (call signalling, the speech worker's files) and must keep to
// the mode when it does.
import { kSpeechRuntime } from "../generated/speech-runtime";
import { MAKER_ENDPOINTS, PUBLIC_ENDPOINTS } from "./build-settings";
import { readLocal, writeLocal } from "./storage";
import { storedAcceptance } from "./terms";

export type NetworkMode = "standard" | "eu_veyrholt" | "custom_self_hosted" | "local_only";

export interface NetworkProfile {
  mode: NetworkMode;
  relay_url?: string;
  pkarr_url?: string;
  dns_origin?: string;
  ice_api_url?: string;
  stun_url?: string;
  turn_url?: string | null;
  signal_ws_url?: string;
  registry_url?: string;
  updates_url?: string;
  models_base_url?: string;
  zero_lock_in?: boolean;
}

export interface Endpoints {
  mode: NetworkMode;
  relay_url: string;
  pkarr_url: string;
  dns_origin: string;
  ice_api_url: string;
  stun_url: string;
  turn_url: string | null;
  signal_ws_url: string;
  registry_url: string;
  updates_url: string;
  models_base_url: string;
  zero_lock_in: true;
}

export const PROFILE_KEY = "quendrial-network-sovereignty-v1";
export const MODE_KEY = "quendrial-network-mode";
export const SOVEREIGNTY_CHANGED_EVENT = "quendrial-sovereignty-changed";

export function normalizeNetworkMode(value: unknown): NetworkMode {
  const text = String(value ?? "")
    .trim()
    .toLowerCase()
    .replace(/-/g, "_");
  if (["standard", "bigtech", "open"].includes(text)) return "standard";
  if (["local_only", "local", "offline"].includes(text)) return "local_only";
  if (["custom_self_hosted", "custom", "self_hosted", "byo"].includes(text)) return "custom_self_hosted";
  return "eu_veyrholt";
}

export function readNetworkMode(): NetworkProfile {
  const stored = readLocal(PROFILE_KEY);
  if (stored) {
    try {
      const parsed = JSON.parse(stored);
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
        return { ...parsed, mode: normalizeNetworkMode(parsed.mode) };
      }
    } catch {
      // an unreadable profile counts as none; the bare mode below may still be there
    }
  }
  const mode = readLocal(MODE_KEY);
  return { mode: normalizeNetworkMode(mode ?? "eu_veyrholt") };
}

/** The profile the page's own outside requests keep to: the stored one once the terms are
 *  accepted, local-only before (nothing leaves before the user has chosen). */
export function pageNetworkProfile(accepted: boolean = storedAcceptance()): NetworkProfile {
  const profile = readNetworkMode();
  return accepted ? profile : { ...profile, mode: "local_only" };
}

function staysOnThisMachine(url: URL): boolean {
  if (url.protocol === "data:" || url.protocol === "blob:") return true;
  if (typeof window !== "undefined" && url.origin === window.location.origin) return true;
  const host = url.hostname.toLowerCase().replace(/^\[|\]$/g, "");
  // The URL parser writes an IPv4 host as four decimal numbers; a name that only begins with
  // "127." ("127.0.0.1.example.net") is looked up on the network like any other.
  return host === "localhost" || host.endsWith(".localhost") || host === "::1" || /^127(\.\d{1,3}){3}$/.test(host);
}

/** Whether the page may load `address` itself (an image, say): its own origin, the local
 *  service, data: and blob: always; an outside address only after the terms and not in the
 *  local-only mode. */
export function pageMayLoad(address: string, profile: NetworkProfile = pageNetworkProfile()): boolean {
  let url: URL;
  try {
    url = new URL(address, typeof window !== "undefined" ? window.location.href : "http://127.0.0.1/");
  } catch {
    return false;
  }
  return staysOnThisMachine(url) || normalizeNetworkMode(profile.mode) !== "local_only";
}

/** An image address the page may show, or null (the caller shows its placeholder). */
export function pageImageSource(address: string | null | undefined): string | null {
  return address && pageMayLoad(address) ? address : null;
}

export function storeNetworkMode(profile: Omit<Partial<NetworkProfile>, "mode"> & { mode?: unknown }): NetworkProfile {
  const stored: NetworkProfile = { ...profile, mode: normalizeNetworkMode(profile.mode) } as NetworkProfile;
  writeLocal(PROFILE_KEY, JSON.stringify(stored));
  writeLocal(MODE_KEY, stored.mode);
  if (typeof window !== "undefined") {
    window.dispatchEvent(new CustomEvent(SOVEREIGNTY_CHANGED_EVENT, { detail: stored }));
  }
  return stored;
}

function isOff(value: string): boolean {
  const lower = value.trim().toLowerCase();
  return lower === "off" || lower === "none";
}

function withoutTrailingSlashes(value: string): string {
  return value.replace(/\/+$/, "");
}

/** A self-hosted endpoint: empty takes the maker's default, "off"/"none" switch it off. */
function customEndpoint(value: unknown, fallback: string): string {
  const text = typeof value === "string" ? value.trim() : "";
  if (text === "") return fallback;
  if (isOff(text)) return "";
  return withoutTrailingSlashes(text);
}

// No address outside the machine: the local-only mode's endpoints, and the ones the standard mode
// leaves empty.
const kNoEndpoints: Omit<Endpoints, "mode"> = {
  relay_url: "",
  pkarr_url: "",
  dns_origin: "",
  ice_api_url: "",
  stun_url: "",
  turn_url: null,
  signal_ws_url: "",
  registry_url: "",
  updates_url: "",
  models_base_url: "",
  zero_lock_in: true,
};

export function effectiveEndpoints(profile: NetworkProfile): Endpoints {
  const mode = normalizeNetworkMode(profile.mode);
  const maker = MAKER_ENDPOINTS;
  switch (mode) {
    case "local_only":
      return { mode, ...kNoEndpoints };
    case "standard":
      return {
        mode,
        ...kNoEndpoints,
        stun_url: PUBLIC_ENDPOINTS.stun_url,
        signal_ws_url: maker.signal_ws_url,
        registry_url: PUBLIC_ENDPOINTS.registry_url,
        updates_url: PUBLIC_ENDPOINTS.updates_url,
        models_base_url: PUBLIC_ENDPOINTS.model_hub_url,
      };
    case "custom_self_hosted": {
      const turn = typeof profile.turn_url === "string" ? profile.turn_url.trim() : "";
      return {
        mode,
        relay_url: customEndpoint(profile.relay_url, maker.relay_url),
        pkarr_url: customEndpoint(profile.pkarr_url, maker.pkarr_url),
        dns_origin: customEndpoint(profile.dns_origin, maker.dns_origin),
        ice_api_url: customEndpoint(profile.ice_api_url, maker.ice_api_url),
        stun_url: customEndpoint(profile.stun_url, maker.stun_url),
        turn_url: turn === "" || isOff(turn) ? null : turn,
        signal_ws_url: customEndpoint(profile.signal_ws_url, maker.signal_ws_url),
        registry_url: customEndpoint(profile.registry_url, maker.registry_url),
        updates_url: customEndpoint(profile.updates_url, maker.updates_url),
        models_base_url: customEndpoint(profile.models_base_url, maker.models_base_url),
        zero_lock_in: true,
      };
    }
    default:
      return { mode, ...maker, turn_url: null, zero_lock_in: true };
  }
}

export interface SpeechModelLocations {
  /** Where the speech runtime's files come from; empty: nowhere (the local-only mode). */
  wasmBaseUrl: string;
  /** Where model files come from; empty: nowhere. */
  modelsRemoteHost: string;
  offlineOnly: boolean;
}

export function speechModelLocations(profile: NetworkProfile = pageNetworkProfile()): SpeechModelLocations {
  const mode = normalizeNetworkMode(profile.mode);
  // Local-only (and every mode before the terms are accepted): no address outside the machine,
  // so dictation has no runtime or model to fetch and says so.
  if (mode === "local_only") return { wasmBaseUrl: "", modelsRemoteHost: "", offlineOnly: true };
  if (mode === "standard") {
    return {
      // The runtime package's own folder at the installed version: it holds every variant of the
      // WebAssembly files, the one the worker verifies among them (the Transformers.js package
      // ships only one other variant, so its folder answered 404).
      wasmBaseUrl: `${PUBLIC_ENDPOINTS.speech_runtime_cdn}onnxruntime-web@${kSpeechRuntime.version}/dist/`,
      modelsRemoteHost: PUBLIC_ENDPOINTS.model_hub_url,
      offlineOnly: false,
    };
  }
  const base = withoutTrailingSlashes(effectiveEndpoints(profile).models_base_url);
  return { wasmBaseUrl: `${base}/transformers/4.3.2/dist/`, modelsRemoteHost: `${base}/hf/`, offlineOnly: false };
}
