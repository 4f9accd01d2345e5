import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { mountInEnglish, settle } from "../../helpers/view-events.test-support";

// The sign-in status and the profile registry as each case sets them; every other call answers
// an empty list. The name found names the signer and the digital ID made by default.
const answers = vi.hoisted(() => ({
  auth: null as unknown,
  registry: null as unknown,
}));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_, name) => async () => {
        if (name === "authQuendrialStatus") return answers.auth;
        if (name === "profilesList") {
          if (answers.registry instanceof Error) throw answers.registry;
          return answers.registry;
        }
        return [];
      },
    },
  ),
  hasRoute: (name: string) => name === "auth_quendrial_status" || name === "profiles_list",
}));

const { useTessorinState } = await import("./useTessorin");
const dom = mountedRoot({ clearStorage: true });
const probe = hookProbe<ReturnType<typeof useTessorinState>>();
const useState = () => useTessorinState(() => undefined);

const kRegistry = {
  active_sub: "sub-anna",
  profiles: [
    { sub: "sub-bela", name: "Nagy Béla", email: "bela@x.hu" },
    { sub: "sub-anna", name: "Kiss Anna", email: "anna@x.hu" },
  ],
};

describe("the signer's own name", () => {
  it.each([
    ["the active profile's, when no one is signed in", { authenticated: false }, kRegistry, "Kiss Anna"],
    [
      "the signed-in account's, before the profile's",
      { authenticated: true, user: { name: "Szabó Cecília", email: "c@x.hu" } },
      kRegistry,
      "Szabó Cecília",
    ],
    [
      "the profile's e-mail name when it has no name",
      { authenticated: false },
      { active_sub: "s1", profiles: [{ sub: "s1", email: "dora@x.hu" }] },
      "dora",
    ],
    ["the default with no active profile", { authenticated: false }, { profiles: kRegistry.profiles }, "My Signature"],
    ["the default when the registry cannot be read", { authenticated: false }, new Error("down"), "My Signature"],
  ])("is %s", async (_what, auth, registry, name) => {
    answers.auth = auth;
    answers.registry = registry;
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    // Every answer is at hand at once: the load has come through once they have settled.
    await settle();
    expect(probe.seen.current.me.name).toBe(name);
  });
});
