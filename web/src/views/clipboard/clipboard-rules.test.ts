import { describe, expect, it } from "vitest";
import { clipKindLabel, filterClips, isShowableImage, type ClipboardItem } from "./clipboard-rules";

const clip = (fields: Partial<ClipboardItem>): ClipboardItem => ({
  id: "c",
  kind: "text",
  title: "",
  content: "",
  image_data: "",
  source_app: "",
  tags: [],
  pinned: false,
  favorite: false,
  workspace_id: "",
  sync_scope: "default",
  share_scope: "private",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...fields,
});

describe("clipboard rules", () => {
  it("filters by kind and by text, keeping the order", () => {
    const items = [
      clip({ id: "a", kind: "code", content: "import os" }),
      clip({ id: "b", title: "Greeting", tags: ["mail"] }),
    ];
    expect(filterClips(items, "", "all").map((c) => c.id)).toEqual(["a", "b"]);
    expect(filterClips(items, "", "code").map((c) => c.id)).toEqual(["a"]);
    expect(filterClips(items, "MAIL", "all").map((c) => c.id)).toEqual(["b"]);
  });
  it("shows only raster data addresses as images", () => {
    expect(isShowableImage("data:image/png;base64,iVBORw0KGgo=")).toBe(true);
    expect(isShowableImage("data:image/svg+xml;base64,PHN2Zz4=")).toBe(false);
    expect(isShowableImage("javascript:alert(1)")).toBe(false);
  });
});

describe("kind names", () => {
  const hu = (hungarian: string) => hungarian;
  it.each([
    ["text", "Szöveg"],
    ["code", "Kód"],
    ["image", "Kép / Screenshot"],
    ["skill", "Skill (SKILL.md)"],
    ["agent", "Agent Preset"],
    // an unknown kind is shown like text
    ["snippet", "Szöveg"],
  ])("%s", (kind, label) => expect(clipKindLabel(kind, hu)).toBe(label));
});
