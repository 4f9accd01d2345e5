import { describe, expect, it } from "vitest";
import {
  DEFAULT_IDENTITY,
  DEFAULT_SCOPES,
  identityBody,
  redirectPort,
  sessionUserName,
  withIdentityDefaults,
} from "./vault-identity";

describe("withIdentityDefaults", () => {
  it("fills what the stored configuration leaves out", () => {
    const filled = withIdentityDefaults({ issuer_url: "http://127.0.0.1:4444", scopes: "  " });
    expect(filled.scopes).toBe(DEFAULT_SCOPES);
    expect(filled.org_id).toBe("");
    expect(filled.fixed_redirect_port).toBeNull();
    expect(filled.custom_endpoints).toBeNull();
    expect(filled.allow_insecure_http_issuer).toBe(false);
    expect(filled.client_id).toBe("quendrial-space");
    expect(withIdentityDefaults(null)).toEqual(DEFAULT_IDENTITY);
  });
});

describe("identityBody", () => {
  const blank = { authorization_endpoint: "", token_endpoint: " " };
  it.each([
    ["no panel", null, null],
    ["an empty panel", blank, null],
    [
      "one endpoint set",
      { ...blank, token_endpoint: "https://id/token" },
      { ...blank, token_endpoint: "https://id/token" },
    ],
  ])("%s", (_name, endpoints, expected) => {
    expect(identityBody({ ...DEFAULT_IDENTITY, custom_endpoints: endpoints }).custom_endpoints).toEqual(expected);
  });
});

describe("redirectPort and sessionUserName", () => {
  it.each([
    ["", null],
    ["8080", 8080],
    ["0", null],
    ["65536", null],
    ["12.5", null],
    ["abc", null],
  ])("port %s is %s", (text, expected) => expect(redirectPort(text)).toBe(expected));
  it.each([
    [{ name: "Ada", email: "a@b.c", sub: "s" }, "Ada"],
    [{ name: "", preferred_username: "ada", sub: "s" }, "ada"],
    [{ email: "a@b.c", sub: "s" }, "a@b.c"],
    [{ sub: "s" }, "s"],
    [null, ""],
  ])("%j is %s", (user, expected) => expect(sessionUserName(user)).toBe(expected));
});
