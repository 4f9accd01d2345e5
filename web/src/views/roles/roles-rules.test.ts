import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  aiSummary,
  assignmentBody,
  channelSummary,
  filterHistory,
  kMachineAccess,
  labelOf,
  newRoleDraft,
  roleBody,
  splitTargets,
  storageSummary,
  toggled,
  tokenLimit,
  type RoleHistoryEntry,
} from "./roles-rules";

const plain = (n: number) => String(n);

describe("roles rules", () => {
  it("summarises AI quotas", () => {
    const role = newRoleDraft();
    expect(aiSummary({ ...role, ai_daily_token_limit: 0 }, en, plain)[0]).toBe("Unlimited AI");
    expect(aiSummary(role, en, plain)).toEqual(["50000 tokens / day", "Monthly max: 1000000"]);
    expect(aiSummary({ ...role, ai_model_allowed: false }, en, plain)).toEqual([
      "AI Disabled",
      "Bound by Kelvastrope host",
    ]);
  });

  it("summarises storage and channels, and keeps unknown values as they are", () => {
    const role = { ...newRoleDraft(), storage_targets: ["/a", "/b"], storage_actions: [] };
    expect(storageSummary(role, en)).toBe("Specific Drive(s) · Read · 2 paths");
    expect(storageSummary(role, hu)).toBe("Kiválasztott meghajtó(k) · Csak olvasás · 2 útvonal");
    expect(channelSummary(role.channel_perms, en)).toBe("Read · Draft");
    expect(channelSummary({ read: false, draft: false, reply: false, edit: false, delete: false }, en)).toBe("None");
    expect(labelOf(kMachineAccess, "made_up", en)).toBe("made_up");
  });

  it("reads the editor's texts and builds the request bodies", () => {
    expect(splitTargets(" /a,\n/b ,, \n/c")).toEqual(["/a", "/b", "/c"]);
    expect([tokenLimit(""), tokenLimit("-3"), tokenLimit("abc"), tokenLimit("12.7")]).toEqual([0, 0, 0, 12]);
    // beyond a whole number JSON can carry: "1e30" and twenty nines count as 0 (no limit)
    expect([tokenLimit("1e30"), tokenLimit("99999999999999999999"), tokenLimit("9007199254740991")]).toEqual([
      0, 0, 9007199254740991,
    ]);
    const body = roleBody({ ...newRoleDraft(), id: "role_x", created_at_ms: 1 });
    expect(body).not.toHaveProperty("id");
    expect(body).not.toHaveProperty("created_at_ms");
    expect(toggled(["a", "b"], "a")).toEqual(["b"]);
    expect(toggled(["b"], "a")).toEqual(["b", "a"]);
    expect(toggled(["a"], "a")).toEqual([]);
    expect(
      assignmentBody({
        role_id: "r",
        subject_type: "ai_agent",
        subject_id: " bot ",
        subject_label: " ",
        machines: "pc-1, ,pc-2",
      }),
    ).toEqual({
      role_id: "r",
      subject_type: "ai_agent",
      subject_id: "bot",
      subject_label: "bot",
      machine_ids: ["pc-1", "pc-2"],
      workspace_ids: [],
      channel_ids: [],
    });
  });

  it("filters the history case-insensitively over who, what, where, target and how", () => {
    const entries: RoleHistoryEntry[] = [
      {
        seq: 2,
        ts_ms: 2,
        who: "anna@desk",
        what: "role_created",
        where_host: "desk",
        how: "Gantrell UI",
        target: "r1",
      },
      { seq: 1, ts_ms: 1, who: "bob@lab", what: "drive_scanned", where_host: "lab", how: "Daemon API", target: "d1" },
    ];
    expect(filterHistory(entries, " GANTRELL ").map((e) => e.seq)).toEqual([2]);
    expect(filterHistory(entries, "lab").map((e) => e.seq)).toEqual([1]);
    expect(filterHistory(entries, "").length).toBe(2);
    const words = (code: string) => (code === "role_created" ? "Role created" : "Drive scanned");
    expect(filterHistory(entries, "role created", words).map((e) => e.seq)).toEqual([2]);
    expect(filterHistory(entries, "drive_scanned", words).map((e) => e.seq)).toEqual([1]);
  });
});
