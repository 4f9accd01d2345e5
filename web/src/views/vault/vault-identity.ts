// The identity-service configuration of the vault's sign-in tab: the defaults before the first
// load, the stored configuration with the defaults filled in, and the body a save sends.
import { IDENTITY_SERVICE_URL } from "../../shell/build-settings";

export interface IdentityConfig {
  issuer_url: string;
  client_id: string;
  account_email: string;
  subject_id: string;
  connected: boolean;
  scopes: string;
  org_id: string;
  fixed_redirect_port: number | null;
  custom_endpoints: Record<string, string> | null;
  allow_insecure_http_issuer: boolean;
}

export const ENDPOINT_KEYS = [
  "authorization_endpoint",
  "token_endpoint",
  "userinfo_endpoint",
  "jwks_uri",
  "revocation_endpoint",
  "end_session_endpoint",
];
export const PRODUCTION_ISSUER = IDENTITY_SERVICE_URL;
export const LOCAL_DEVELOPMENT_ISSUER = "http://127.0.0.1:4444";
export const DEFAULT_SCOPES = "openid profile email offline_access";
export const DEFAULT_IDENTITY: IdentityConfig = {
  issuer_url: PRODUCTION_ISSUER,
  client_id: "quendrial-space",
  account_email: "",
  subject_id: "",
  connected: false,
  scopes: DEFAULT_SCOPES,
  org_id: "",
  fixed_redirect_port: null,
  custom_endpoints: null,
  allow_insecure_http_issuer: false,
};

export function withIdentityDefaults(config: Partial<IdentityConfig> | null | undefined): IdentityConfig {
  const given = config ?? {};
  return {
    ...DEFAULT_IDENTITY,
    ...given,
    scopes: given.scopes?.trim() ? given.scopes : DEFAULT_SCOPES,
    org_id: given.org_id ?? "",
    fixed_redirect_port: given.fixed_redirect_port ?? null,
    custom_endpoints: given.custom_endpoints ?? null,
    allow_insecure_http_issuer: !!given.allow_insecure_http_issuer,
  };
}

/** The form as a save sends it: the manual endpoints only when one of them is not blank. */
export function identityBody(identity: IdentityConfig): IdentityConfig {
  const endpoints = identity.custom_endpoints;
  const anySet = endpoints !== null && Object.values(endpoints).some((value) => String(value ?? "").trim() !== "");
  return { ...identity, custom_endpoints: anySet ? endpoints : null };
}

/** A typed loopback port: a whole number 1-65535, else automatic (null). */
export function redirectPort(text: string): number | null {
  const port = Number(text);
  return text.trim() !== "" && Number.isInteger(port) && port > 0 && port < 65536 ? port : null;
}

/** The signed-in user's name as the tab shows it. */
export function sessionUserName(user: Record<string, unknown> | null | undefined): string {
  const pick = (key: string) => (typeof user?.[key] === "string" && user[key] !== "" ? String(user[key]) : null);
  return pick("name") ?? pick("preferred_username") ?? pick("email") ?? pick("sub") ?? "";
}
