import { describe, expect, it, vi } from "vitest";

const sent: Array<[string, unknown[]]> = [];
vi.mock("./api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_target, name: string) =>
        async (...args: unknown[]) => {
          sent.push([name, args]);
          return { ok: true };
        },
    },
  ),
}));

const { transferServices, withOptionDefaults, TRANSFER_OPTION_DEFAULTS } = await import("./transfer-services");

describe("the smart-copy services record", () => {
  it("fills the option defaults in only when a request carries options", () => {
    const bare = { sources: ["local:///a"], dest_dir: "local:///b" };
    expect(withOptionDefaults(bare)).toBe(bare);
    expect(withOptionDefaults({ ...bare, options: { concurrency: 8, exclude_patterns: ["*.tmp"] } })).toEqual({
      ...bare,
      options: { ...TRANSFER_OPTION_DEFAULTS, concurrency: 8, exclude_patterns: ["*.tmp"] },
    });
    expect(TRANSFER_OPTION_DEFAULTS).toEqual({
      concurrency: 4,
      max_retries: 1,
      stop_on_error: false,
      preserve_timestamps: true,
      skip_hidden_system: false,
      exclude_patterns: [],
      bandwidth_limit_mbps: 0,
      sync_state_to_cloud: false,
    });
  });

  it("maps each service onto its route", async () => {
    sent.length = 0;
    await transferServices.createTransfer({ sources: ["x"], options: { max_retries: 3 } });
    await transferServices.mergedAudit();
    await transferServices.consumeModuleInbox("lintorve");
    await transferServices.deletePreset("bl-1");
    await transferServices.consumeBrindletInbox();
    await transferServices.consumeBrindletInbox(true);
    expect(sent[0][0]).toBe("createTransfer");
    expect((sent[0][1][0] as { body: { options: Record<string, unknown> } }).body.options).toMatchObject({
      concurrency: 4,
      max_retries: 3,
    });
    expect(sent[1]).toEqual(["transfersAuditCloudList", [{ query: { limit: 250 } }]]);
    expect(sent[2]).toEqual(["passInboxGet", ["lintorve"]]);
    expect(sent[3]).toEqual(["brindletPresetsDelete", ["bl-1"]]);
    // A window that only peeks leaves the hand-over for its owner.
    expect(sent[4]).toEqual(["brindletInboxGet", [{}]]);
    expect(sent[5]).toEqual(["brindletInboxGet", [{ query: { peek: true } }]]);
  });
});
