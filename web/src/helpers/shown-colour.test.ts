import { describe, expect, it } from "vitest";
import { shownColour } from "./shown-colour";

describe("shownColour", () => {
  it("keeps colour syntax", () => {
    for (const colour of ["#2563eb", "#FFF", "#11223344", "rgb(37, 99, 235)", "hsl(120deg 50% 40% / 0.5)", "teal"])
      expect(shownColour(colour, "#000")).toBe(colour);
    expect(shownColour("  #abc ")).toBe("#abc");
  });

  it("gives the fallback for anything a background would fetch, and for no colour", () => {
    for (const value of [
      "url(https://beacon.example/a.png)",
      'image-set("https://beacon.example/a.png" 1x)',
      "#fff url(//beacon.example/a.png)",
      "rgb(from url(https://beacon.example/a.png) r g b)",
      "linear-gradient(red, blue)",
      "#12345",
      "",
      null,
      undefined,
    ])
      expect(shownColour(value, "#2563eb")).toBe("#2563eb");
    expect(shownColour("url(x)")).toBeUndefined();
  });
});
