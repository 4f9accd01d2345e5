import { beforeEach, describe, expect, it, vi } from "vitest";
import { saveTalkAttachment } from "./attachment-save";

const save = vi.hoisted(() => vi.fn());
vi.mock("../../shell/api", () => ({ api: { talkSaveAttachment: save } }));

describe("saving a chat attachment", () => {
  beforeEach(() => {
    save.mockReset();
    save.mockResolvedValue({ saved_path: "/home/u/Quendrial-Murrowen/a.txt" });
  });

  it.each([
    ["the default folder, a name", null, "a.txt", false, { filename: "a.txt", overwrite: false }],
    ['"default" as the folder', "default", "a.txt", true, { filename: "a.txt", overwrite: true }],
    ["a folder", "local:///tmp", "a.txt", false, { dest_dir: "local:///tmp", filename: "a.txt", overwrite: false }],
    ["a name with blanks around it", null, "  a.txt ", false, { filename: "a.txt", overwrite: false }],
    ["no name", "local:///tmp", "   ", false, { dest_dir: "local:///tmp", overwrite: false }],
  ])("%s", async (_case, folder, name, overwrite, body) => {
    const answer = await saveTalkAttachment("att1", folder, name, overwrite);
    expect(save).toHaveBeenCalledWith("att1", { body });
    expect(answer.savedPath).toBe("/home/u/Quendrial-Murrowen/a.txt");
  });
});
