import { kSpeechRuntime } from "../generated/speech-runtime";
import { beforeEach, describe, expect, it } from "vitest";
import {
  effectiveEndpoints,
  normalizeNetworkMode,
  pageImageSource,
  pageMayLoad,
  pageNetworkProfile,
  readNetworkMode,
  speechModelLocations,
  storeNetworkMode,
  SOVEREIGNTY_CHANGED_EVENT,
} from "./network-mode";
import { MAKER_ENDPOINTS, PUBLIC_ENDPOINTS } from "./build-settings";
import { storeAcceptance, TERMS_VERSION } from "./terms";

function acceptTerms() {
  storeAcceptance({ terms_version: TERMS_VERSION, accepted_at_ms: 1, locale: "hu", app_version: "" });
}

beforeEach(() => localStorage.clear());

describe("network mode", () => {
  it.each([
    ["offline", "local_only"],
    ["LOCAL", "local_only"],
    ["local-only", "local_only"],
    ["european", "eu_veyrholt"],
    ["Self-Hosted", "custom_self_hosted"],
    ["byo", "custom_self_hosted"],
    ["bigtech", "standard"],
    ["", "eu_veyrholt"],
    [null, "eu_veyrholt"],
  ])("%j reads as %s", (text, mode) => {
    expect(normalizeNetworkMode(text)).toBe(mode);
  });

  it("reads the stored profile, else the bare mode, else the default", () => {
    expect(readNetworkMode().mode).toBe("eu_veyrholt");
    localStorage.setItem("quendrial-network-mode", "offline");
    expect(readNetworkMode().mode).toBe("local_only");
    localStorage.setItem("quendrial-network-sovereignty-v1", '{"mode":"Self-Hosted","relay_url":"x"}');
    expect(readNetworkMode()).toEqual({ mode: "custom_self_hosted", relay_url: "x" });
    localStorage.setItem("quendrial-network-sovereignty-v1", "{broken");
    expect(readNetworkMode().mode).toBe("local_only");
  });

  it("storing dispatches one event with the mode normalised", () => {
    const seen: unknown[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener(SOVEREIGNTY_CHANGED_EVENT, listener);
    storeNetworkMode({ mode: "offline" });
    window.removeEventListener(SOVEREIGNTY_CHANGED_EVENT, listener);
    expect(seen).toEqual([{ mode: "local_only" }]);
    expect(localStorage.getItem("quendrial-network-mode")).toBe("local_only");
  });

  it("local-only has no outside endpoint at all", () => {
    const endpoints = effectiveEndpoints({ mode: "local_only", relay_url: "https://x" });
    for (const [key, value] of Object.entries(endpoints)) {
      if (key === "mode" || key === "zero_lock_in") continue;
      expect(value === "" || value === null, key).toBe(true);
    }
    expect(speechModelLocations({ mode: "local_only" }).offlineOnly).toBe(true);
  });

  it("the standard mode fetches the speech runtime from the runtime package at the installed version", () => {
    expect(speechModelLocations({ mode: "standard" }).wasmBaseUrl).toBe(
      `https://cdn.jsdelivr.net/npm/onnxruntime-web@${kSpeechRuntime.version}/dist/`,
    );
  });

  it("the default mode uses the maker's endpoints", () => {
    expect(effectiveEndpoints(readNetworkMode())).toMatchObject({
      ...MAKER_ENDPOINTS,
      turn_url: null,
      zero_lock_in: true,
    });
  });

  it("the standard mode reaches no maker relay, but public STUN, the maker's signalling and public feeds", () => {
    expect(effectiveEndpoints({ mode: "standard", relay_url: "https://mine.lan" })).toEqual({
      mode: "standard",
      relay_url: "",
      pkarr_url: "",
      dns_origin: "",
      ice_api_url: "",
      stun_url: PUBLIC_ENDPOINTS.stun_url,
      turn_url: null,
      signal_ws_url: MAKER_ENDPOINTS.signal_ws_url,
      registry_url: PUBLIC_ENDPOINTS.registry_url,
      updates_url: PUBLIC_ENDPOINTS.updates_url,
      models_base_url: PUBLIC_ENDPOINTS.model_hub_url,
      zero_lock_in: true,
    });
  });

  it("a self-hosted models address gives the speech files and models under it, without its trailing slashes", () => {
    expect(speechModelLocations({ mode: "custom_self_hosted", models_base_url: "https://m.lan/base//" })).toEqual({
      wasmBaseUrl: "https://m.lan/base/transformers/4.3.2/dist/",
      modelsRemoteHost: "https://m.lan/base/hf/",
      offlineOnly: false,
    });
  });

  it.each([
    [{ registry_url: "None" }, "registry_url", ""],
    [{ registry_url: "" }, "registry_url", MAKER_ENDPOINTS.registry_url],
    [{ registry_url: "https://r.lan/idx///" }, "registry_url", "https://r.lan/idx"],
    [{ turn_url: "off" }, "turn_url", null],
    [{ turn_url: "turn:t.lan" }, "turn_url", "turn:t.lan"],
  ])("custom %j gives %s = %j", (profile, field, value) => {
    expect(effectiveEndpoints({ mode: "custom_self_hosted", ...profile })[field as "registry_url"]).toBe(value);
  });
});

// The page's own outside requests: nothing in the local-only mode, nothing in any mode before the
// terms are accepted; the speech runtime and its models have no address then at all.
describe("the page's outside addresses", () => {
  const kModes = ["standard", "eu_veyrholt", "custom_self_hosted", "local_only"] as const;

  it.each(kModes)("before the terms, %s gives the speech worker no address", (mode) => {
    storeNetworkMode({ mode, models_base_url: "https://models.example" });
    expect(pageNetworkProfile().mode).toBe("local_only");
    expect(speechModelLocations()).toEqual({ wasmBaseUrl: "", modelsRemoteHost: "", offlineOnly: true });
    for (const [key, value] of Object.entries(effectiveEndpoints(pageNetworkProfile()))) {
      if (key === "mode" || key === "zero_lock_in") continue;
      expect(value === "" || value === null, key).toBe(true);
    }
  });

  it("local-only gives no address once the terms are accepted either", () => {
    acceptTerms();
    storeNetworkMode({ mode: "local_only" });
    expect(speechModelLocations()).toEqual({ wasmBaseUrl: "", modelsRemoteHost: "", offlineOnly: true });
    expect(speechModelLocations({ mode: "local_only", models_base_url: "https://models.example" })).toEqual({
      wasmBaseUrl: "",
      modelsRemoteHost: "",
      offlineOnly: true,
    });
  });

  it("after the terms the stored mode rules", () => {
    acceptTerms();
    storeNetworkMode({ mode: "eu_veyrholt" });
    expect(pageNetworkProfile().mode).toBe("eu_veyrholt");
    expect(speechModelLocations()).toEqual({
      wasmBaseUrl: `${MAKER_ENDPOINTS.models_base_url}/transformers/4.3.2/dist/`,
      modelsRemoteHost: `${MAKER_ENDPOINTS.models_base_url}/hf/`,
      offlineOnly: false,
    });
  });

  it("outside pictures wait for the terms and stay away in the local-only mode; local ones always load", () => {
    const outside = "https://cdn.example/avatar.png";
    const local = [
      "data:image/png;base64,AAAA",
      "blob:http://127.0.0.1/x",
      "http://127.0.0.1:8080/a.png",
      "/api/x.png",
    ];
    storeNetworkMode({ mode: "standard" });
    expect(pageMayLoad(outside)).toBe(false);
    expect(pageImageSource(outside)).toBeNull();
    for (const address of local) expect(pageMayLoad(address), address).toBe(true);
    acceptTerms();
    expect(pageImageSource(outside)).toBe(outside);
    storeNetworkMode({ mode: "local_only" });
    expect(pageImageSource(outside)).toBeNull();
    for (const address of local) expect(pageImageSource(address), address).toBe(address);
    expect(pageImageSource(null)).toBeNull();
  });

  it("a name that only starts like a loopback address is an outside address", () => {
    // A peer's picture at such a name would be fetched from the network in the local-only mode.
    const outside = [
      "https://127.0.0.1.example.net/avatar.png",
      "https://127.example/a.png",
      "http://127.0.0.1x/a.png",
    ];
    const loopback = ["http://127.0.0.2:9/a.png", "http://0x7f000001/a.png", "http://[::1]:8/a.png"];
    acceptTerms();
    storeNetworkMode({ mode: "local_only" });
    for (const address of outside) expect(pageImageSource(address), address).toBeNull();
    for (const address of loopback) expect(pageImageSource(address), address).toBe(address);
  });
});
