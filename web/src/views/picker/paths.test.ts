import { describe, expect, it } from "vitest";
import {
  baseName,
  parentFolderLocation,
  mergeFavourites,
  parentOf,
  pathCrumbs,
  sizeText,
  storedFavourites,
  timeText,
  toLocation,
  toPath,
  toggleFavourite,
  windowsDisplay,
} from "./paths";
import { carriesToken, openExternal } from "../../shell/bridge/commands";

describe("locations", () => {
  it.each([
    ["C:\\Users\\a", "local:///C:/Users/a"],
    ["\\\\srv\\share", "local:////srv/share"],
    ["/home/a", "local:///home/a"],
    ["", "local:///"],
    ["catalog://v1/x", "catalog://v1/x"],
    ["rel/path", "local:///rel/path"],
  ])("%s is %s", (text, location) => {
    expect(toLocation(text)).toBe(location);
  });
  it.each([
    ["local:///C:/x", "C:/x"],
    ["local://", "/"],
    ["local:///home/a", "/home/a"],
    ["catalog://v/x", "catalog://v/x"],
  ])("%s has the path %s", (location, path) => {
    expect(toPath(location)).toBe(path);
  });
  it("finds parents, names and crumbs", () => {
    expect(parentOf("local:///C:/x")).toBe("local:///C:/");
    expect(parentOf("local:///home")).toBe("local:///");
    expect(parentOf("local:///home/a/b")).toBe("local:///home/a");
    expect(parentOf("catalog://vol/a/b/")).toBe("catalog://vol/a/");
    expect(parentOf("catalog://vol/a/")).toBe("catalog://vol/");
    expect(baseName("/home/a/")).toBe("a");
    expect(baseName("/")).toBe("/");
    expect(pathCrumbs("local:///C:/x").map((c) => c.uri)).toEqual(["local:///C:", "local:///C:/x"]);
    expect(pathCrumbs("local:///home/a").map((c) => c.label)).toEqual(["/", "home", "a"]);
    expect(windowsDisplay("C:/a//b")).toBe("C:\\a\\b");
  });
  it.each([
    [3725, "~1 h 2 min"],
    [90, "~1 min 30 s"],
    [120, "~2 min"],
    [0, "< 1 s"],
    [12.4, "~12 s"],
  ])("%d s reads %s", (seconds, text) => {
    expect(timeText(seconds)).toBe(text);
  });
  it("sizes", () => {
    expect([sizeText(-1), sizeText(null), sizeText(0), sizeText(2048), sizeText(5 * 1024 ** 3)]).toEqual([
      "",
      "",
      "0 B",
      "2.0 KB",
      "5.00 GB",
    ]);
  });
});

describe("favourites", () => {
  it("lists a favourite in both keys once; stores 30 and gives the hotlist 20", () => {
    const merged = mergeFavourites(
      JSON.stringify([{ uri: "/home/a", label: " A " }]),
      JSON.stringify([{ uri: "local:///home/a", label: "dup" }, { uri: "local:///b" }]),
    );
    expect(merged.map((f) => [f.uri, f.label])).toEqual([
      ["local:///home/a", "A"],
      ["local:///b", "b"],
    ]);
    let list = merged;
    for (let i = 0; i < 35; i += 1) list = toggleFavourite(list, `/f${i}`, "", "self", i);
    expect(list).toHaveLength(30);
    const stored = storedFavourites(list);
    expect(JSON.parse(stored.favourites)).toHaveLength(30);
    expect(JSON.parse(stored.hotlist)).toHaveLength(20);
    expect(Object.keys(JSON.parse(stored.hotlist)[0])).toEqual(["uri", "label"]);
  });
});

describe("addresses with the token", () => {
  it("are never handed to the system browser", () => {
    expect(carriesToken("http://127.0.0.1:5/api/vfs/raw?uri=x&token=abc")).toBe(true);
    expect(carriesToken("https://example.org/?q=token")).toBe(false);
    expect(openExternal("http://127.0.0.1:5/api/vfs/raw?uri=x&token=abc")).toBe(false);
  });
});

describe("parentFolderLocation", () => {
  it.each([
    ["/usr/local/bin/claude", "local:///usr/local/bin"],
    ["/claude", "local:///"],
    ["C:\\Tools\\agent.exe", "local:///C:/Tools"],
    ["C:\\agent.exe", "local:///C:/"],
    ["claude", null],
    ["", null],
  ])("parent of %s is %s", (path, want) => {
    expect(parentFolderLocation(path)).toBe(want);
  });
});
