import { afterEach, describe, expect, it } from "vitest";
import { pendingAuthCallback, pendingBrindlet, pendingTalkChannel } from "./host-handovers";

afterEach(() => {
  delete window.QuendrialAndroid;
});

describe("what a mobile host holds for the page", () => {
  it("answers nothing without a host, a function or a value", () => {
    expect(pendingAuthCallback()).toBeNull();
    window.QuendrialAndroid = { consumePendingTalkChannel: () => "  " };
    expect(pendingTalkChannel()).toBeNull();
    expect(pendingBrindlet()).toBeNull();
    window.QuendrialAndroid = {
      consumePendingAuthCallback: () => {
        throw new Error("host failed");
      },
    };
    expect(pendingAuthCallback()).toBeNull();
  });

  it("takes the callback address, the channel and a hand-over with sources", () => {
    window.QuendrialAndroid = {
      consumePendingAuthCallback: () => " quendrial://callback?code=1 ",
      consumePendingTalkChannel: () => "chn_team",
      consumePendingBrindlet: () =>
        JSON.stringify({ mode: "move", sources: ["local:///a", 3], dest_dir: "local:///b" }),
    };
    expect(pendingAuthCallback()).toBe("quendrial://callback?code=1");
    expect(pendingTalkChannel()).toBe("chn_team");
    expect(pendingBrindlet()).toEqual({ mode: "move", sources: ["local:///a"], dest_dir: "local:///b" });
  });

  it.each([
    ["{not json", null],
    [JSON.stringify({ sources: [] }), null],
    [
      JSON.stringify({ mode: "teleport", sources: ["local:///a"] }),
      { mode: "copy", sources: ["local:///a"], dest_dir: "" },
    ],
  ])("reads the hand-over %s as %j", (raw, expected) => {
    window.QuendrialAndroid = { consumePendingBrindlet: () => raw };
    expect(pendingBrindlet()).toEqual(expected);
  });
});
