import { describe, expect, it } from "vitest";
import { lanBridgeNote } from "./support-rules";

describe("the LAN bridge's note", () => {
  const en = (_hu: string, english: string) => english;
  const hu = (hungarian: string) => hungarian;
  const fixed = "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.";
  it.each([
    [
      fixed,
      fixed,
      "Older machines (Win 7 / macOS < 11) can connect from a browser at the LAN address with the 6-digit PIN.",
    ],
    ["Something else", "Something else", "Something else"],
  ])("%s", (note, hungarian, english) => {
    expect(lanBridgeNote(note, hu)).toBe(hungarian);
    expect(lanBridgeNote(note, en)).toBe(english);
  });
});
