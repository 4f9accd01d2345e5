import { describe, expect, it } from "vitest";
import {
  addPicked,
  base64OfDataUrl,
  keepStaged,
  takeEventFiles,
  kMaxStaged,
  kMaxUploadBytes,
  takeForStaging,
  uploadLocation,
} from "./staging-rules";

const file = (name: string, size: number) => ({ name, size });

describe("staging attachments", () => {
  it.each([
    ["fifteen small files", Array.from({ length: 15 }, (_, i) => file(`f${i}`, 10)), 12, []],
    [
      "a 40 MB file among others",
      [file("a.txt", 5), file("film.mov", 40 * 1024 * 1024), file("b.txt", 5)],
      2,
      ["film.mov"],
    ],
    ["exactly 32 MiB", [file("edge.bin", kMaxUploadBytes)], 1, []],
    ["one byte over", [file("over.bin", kMaxUploadBytes + 1)], 0, ["over.bin"]],
    [
      "a large file after the twelfth is not even looked at",
      [...Array.from({ length: 12 }, (_, i) => file(`f${i}`, 1)), file("late.iso", kMaxUploadBytes * 2)],
      12,
      [],
    ],
  ])("%s", (_name, files, taken, refused) => {
    const result = takeForStaging(files);
    expect(result.taken).toHaveLength(taken);
    expect(result.refused).toEqual(refused);
  });

  it("keeps the first twelve staged entries", () => {
    const current = Array.from({ length: 10 }, (_, i) => i);
    expect(keepStaged(current, [10, 11, 12, 13])).toEqual(Array.from({ length: kMaxStaged }, (_, i) => i));
  });

  it("adds picked entries unless their location is staged", () => {
    const staged = [{ uri: "local:///a" }];
    expect(addPicked(staged, [{ uri: "local:///a" }, { uri: "local:///b" }, { uri: "local:///b" }])).toEqual([
      { uri: "local:///a" },
      { uri: "local:///b" },
    ]);
  });

  it("reads the Base64 part of a data address and names uploads", () => {
    expect(base64OfDataUrl("data:text/plain;base64,SGk=")).toBe("SGk=");
    expect(uploadLocation("a b.png", 17)).toBe("upload://17_a b.png");
  });
});

describe("the files of a paste or drop", () => {
  it.each([
    ["files", [new File(["x"], "a.txt")], true, ["a.txt"]],
    ["no files", [], false, null],
    ["no file list", null, false, null],
  ] as const)("with %s", (_name, files, prevented, added) => {
    let wasPrevented = false;
    let got: string[] | null = null;
    takeEventFiles(
      { preventDefault: () => (wasPrevented = true) },
      files,
      (list) => (got = list.map((file) => file.name)),
    );
    expect(wasPrevented).toBe(prevented);
    expect(got).toEqual(added);
  });
});
