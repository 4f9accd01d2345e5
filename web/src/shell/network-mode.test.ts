import { kSpeechRuntime } from "../generated/speech-runtime";
import { beforeEach, describe, expect, it } from "vitest";
import {
  effectiveEndpoints,
  normalizeNetworkMode,
  readNetworkMode,
  speechModelLocations,
  storeNetworkMode,
  SOVEREIGNTY_CHANGED_EVENT,
} from "./network-mode";
import { MAKER_ENDPOINTS } from "./build-settings";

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
