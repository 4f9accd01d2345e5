import { describe, expect, it } from "vitest";
import { english } from "../../i18n/fixed-language.test-support";
import {
  browserClip,
  cardTitle,
  clipNote,
  filterClips,
  isShowableImage,
  kindStyle,
  launcherApps,
  newItemTitle,
} from "./clipboard-rules";
import { clipItem } from "./clip-item.test-support";
import { commaList } from "../../helpers/typed-lists";

const clip = clipItem;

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
  it("filters pinned items and one workspace's items", () => {
    const items = [
      clip({ id: "a", pinned: true, workspace_id: "w1" }),
      clip({ id: "b", workspace_id: "w2" }),
      clip({ id: "c", pinned: true, workspace_id: "w2" }),
    ];
    expect(filterClips(items, "", "all", { pinnedOnly: true }).map((c) => c.id)).toEqual(["a", "c"]);
    expect(filterClips(items, "", "all", { workspaceId: "w2" }).map((c) => c.id)).toEqual(["b", "c"]);
    // No active workspace: every item shows.
    expect(filterClips(items, "", "all", { workspaceId: null }).map((c) => c.id)).toEqual(["a", "b", "c"]);
  });
  it("stores a browser text with a brace as code, titled by its first line cut to 48 characters", () => {
    const line = "const settings = { retries: 3, timeoutSeconds: 30, verbose: true };";
    expect(browserClip(`  ${line}\nnext line`, "Clipboard item")).toEqual({ kind: "code", title: line.slice(0, 48) });
    expect(browserClip("fn main", "Clipboard item").kind).toBe("code");
    expect(browserClip("plain words", "Clipboard item")).toEqual({ kind: "text", title: "plain words" });
  });
  it("titles a new item without a title by its content's first 48 characters", () => {
    const content = "x".repeat(60);
    expect(newItemTitle("  ", `  ${content}`)).toBe("x".repeat(48));
    expect(newItemTitle(" Mine ", content)).toBe("Mine");
    expect(cardTitle({ title: "", content: "y".repeat(50) }, "Untitled clip")).toBe("y".repeat(42));
    expect(cardTitle({ title: "", content: "" }, "Untitled clip")).toBe("Untitled clip");
  });
  it("shows an unknown kind as text, splits tags and offers the launcher's modules", () => {
    expect(kindStyle("mystery")).toEqual(kindStyle("text"));
    expect(commaList(" a, ,b ,")).toEqual(["a", "b"]);
    expect(launcherApps([]).map(([id]) => id)).toEqual(["varmello", "omberlayne", "wendolary"]);
    expect(launcherApps(["lintorve"]).map(([id]) => id)).toEqual(["varmello", "omberlayne", "wendolary", "lintorve"]);
  });

  const png = "data:image/png;base64,iVBORw0KGgo=";
  it("a clip becomes a note with its tags, scopes and, for a picture, one image attachment", () => {
    const text = clip({ title: "  ", content: "hello", tags: ["mail"], sync_scope: "p2p", share_scope: "workspace" });
    expect(clipNote(text, english)).toEqual({
      title: "Pellinor Note",
      body: "hello",
      labels: ["mail"],
      sync_scope: "p2p",
      share_scope: "workspace",
      attachments: [],
    });
    const picture = clip({ id: "p1", kind: "image", title: "Chart", image_data: png });
    expect(clipNote(picture, english).attachments).toEqual([{ id: "clip-p1", name: "Chart", uri: png, kind: "image" }]);
    // a picture the page would not show is not attached
    expect(clipNote({ ...picture, image_data: "javascript:alert(1)" }, english).attachments).toEqual([]);
  });
});
