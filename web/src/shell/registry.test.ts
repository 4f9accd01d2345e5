import { describe, expect, it } from "vitest";
import {
  bottomNavigation,
  DEFAULT_FAVORITES,
  favoritesOf,
  nextWorkspaceId,
  normalizeAppId,
  popoutTitle,
  REGISTRY,
  reorderFavorites,
  toggleFavorite,
} from "./registry";

describe("registry", () => {
  it("holds the 27 modules once each, smart copy accepting every file type", () => {
    expect(REGISTRY).toHaveLength(27);
    expect(new Set(REGISTRY.map((row) => row.id)).size).toBe(27);
    expect(REGISTRY.find((row) => row.id === "brindlet")?.acceptedMimeTypes).toEqual(["*/*"]);
    expect(REGISTRY.find((row) => row.id === "varmello")?.webSupported).toBe(false);
    expect(REGISTRY.find((row) => row.id === "brindlet")?.webSupported).toBeUndefined();
  });

  it.each([
    ["varmello", "varmello"],
    ["hub", "hub"],
    ["fennimar", "corvastine"],
    ["gwendorel", "hub"],
    ["marbellioth", "hub"],
    ["quorvanel", "hub"],
    ["cloud", "hub"],
    [" Vault ", "vault"],
    ["", null],
    ["nonsense", null],
    [undefined, null],
    [42, null],
  ])("normalizeAppId(%j) is %j", (input, expected) => {
    expect(normalizeAppId(input)).toBe(expected);
  });

  it.each([
    ["lintorve", "en", "Quendrial · Lintorve IDE"],
    ["benthalursia", "hu", "Quendrial · Benthalursia & Cégek"],
    ["benthalursia", "en", "Quendrial · Benthalursia & Companies"],
    ["ustervane", "en", "Quendrial · Ustervane"],
    ["tessorin", "en", "Quendrial · Tessorin"],
    ["vault", "en", "Quendrial · [shell.vault]"],
    ["drives", "hu", "Quendrial · Cobrelane"],
    ["astrevina", "hu", "Quendrial · Astrevina & FTP"],
    ["corvastine", "en", "Quendrial · Corvastine & Fennimar"],
    ["thaddrien", "hu", "Quendrial · Thaddrien & MCP"],
    ["jorrimund", "en", "Quendrial · Jorrimund Mesh"],
    ["skarvel", "hu", "Quendrial · Skarvel Böngésző"],
    ["hub", "hu", "Quendrial · Zozuz Hub"],
  ])("pop-out title of %s in %s", (id, lang, expected) => {
    const tr = (hu: string, en: string) => (lang === "hu" ? hu : en);
    expect(popoutTitle(id, tr, (key) => `[${key}]`)).toBe(expected);
  });
});

describe("favourites", () => {
  it("a workspace without a list gets the six defaults", () => {
    expect(favoritesOf({ other: ["vault"] }, "ws-1")).toEqual(DEFAULT_FAVORITES);
    expect(favoritesOf({ default: ["vault"] }, null)).toEqual(["vault"]);
  });

  it.each([
    [["varmello", "haldervinor", "wendolary"], "wendolary", "varmello", ["wendolary", "varmello", "haldervinor"]],
    [["varmello", "haldervinor", "wendolary"], "varmello", "wendolary", ["haldervinor", "wendolary", "varmello"]],
    [["varmello", "haldervinor"], "varmello", "varmello", ["varmello", "haldervinor"]],
    [["varmello", "haldervinor"], "ghost", "varmello", ["varmello", "haldervinor"]],
  ])("reorder %j: %s onto %s", (list, dragged, target, expected) => {
    expect(reorderFavorites(list, dragged, target)).toEqual(expected);
  });

  it("toggle removes a present module and appends an absent one", () => {
    expect(toggleFavorite(["a", "b"], "a")).toEqual(["b"]);
    expect(toggleFavorite(["a", "b"], "c")).toEqual(["a", "b", "c"]);
  });

  it.each([
    [["a", "b"], "a", "b"],
    [["a", "b"], "b", "a"],
    [["a", "b"], "x", "a"],
    [[], "x", null],
  ])("next workspace after %s in %j", (ids, active, expected) => {
    expect(nextWorkspaceId(ids, active)).toBe(expected);
  });

  it("bottom navigation: four known favourites, then the missing defaults", () => {
    expect(bottomNavigation(["vault", "ghost", "sync", "hub", "drives", "murrowen"])).toEqual([
      "vault",
      "sync",
      "hub",
      "drives",
      "varmello",
      "haldervinor",
      "wendolary",
      "murrowen",
      "thaddrien",
    ]);
  });
});
