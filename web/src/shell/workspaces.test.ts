import { describe, expect, it } from "vitest";
import { roleWorkspaceModules } from "./workspaces";

describe("roleWorkspaceModules", () => {
  it.each([
    [
      ["files", "notes", "talk"],
      ["varmello", "wendolary", "murrowen"],
    ],
    [
      ["files", "varmello", "monitor", "models"],
      ["varmello", "kelvastrope", "ustervane"],
    ],
    [["custom-app", "custom-app"], ["custom-app"]],
    [[], ["varmello"]],
  ])("maps %j to %j", (areas, modules) => {
    expect(roleWorkspaceModules(areas)).toEqual(modules);
  });
});
