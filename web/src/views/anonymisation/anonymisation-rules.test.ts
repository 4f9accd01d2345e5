import { describe, expect, it } from "vitest";
import {
  customTerms,
  DEFAULT_OPTIONS,
  filterItems,
  processBody,
  progressPercent,
  reselectByThreshold,
} from "./anonymisation-rules";
import { descriptorFromRgba, descriptorSimilarity } from "./face-geometry";
import { anonimItem } from "./test-fixtures";

const item = anonimItem;

describe("anonymisation rules", () => {
  it("keeps custom terms of three characters or more", () => {
    expect(customTerms("ab, Project Owl\nQ7")).toEqual(["Project Owl"]);
  });
  it("sends the financial switch as three flags and the picked paths", () => {
    const body = processBody(" /data ", [], { ...DEFAULT_OPTIONS, financial: false });
    expect(body.redact_ibans).toBe(false);
    expect(body.redact_tax_ids).toBe(false);
    expect(body.redact_cards).toBe(false);
    expect(body.path).toBe("/data");
    expect("paths" in body).toBe(false);
    expect(processBody("", ["/p/a", "/p/b"], DEFAULT_OPTIONS).paths).toEqual(["/p/a", "/p/b"]);
  });
  it("filters by media kind, then by text or tag", () => {
    const items = [item({ id: "1", tags: ["invoice"] }), item({ id: "2", media_kind: "image", ocr_text: "Invoice" })];
    expect(filterItems(items, "INVOICE", "all").map((i) => i.id)).toEqual(["1", "2"]);
    expect(filterItems(items, "invoice", "image").map((i) => i.id)).toEqual(["2"]);
  });
  it("reports progress as a bounded percentage", () => {
    expect(progressPercent(1, 4)).toBe(25);
    expect(progressPercent(0, 0)).toBe(0);
  });
});

describe("face matching", () => {
  const box = (id: string, similarity?: number) => ({ id, selected: true, similarity });
  it("a threshold re-selects matched boxes and leaves manual ones", () => {
    const boxes = [box("a", 0.9), box("b", 0.7), box("manual_1")];
    expect(reselectByThreshold(boxes, 0.88).map((b) => b.selected)).toEqual([true, false, true]);
    expect(reselectByThreshold(boxes, 0.7).map((b) => b.selected)).toEqual([true, true, true]);
  });
  it("identical thumbnails match fully, inverted ones not at all", () => {
    const rgba = (value: (i: number) => number) => {
      const data: number[] = [];
      for (let i = 0; i < 64; i++) data.push(value(i), value(i), value(i), 255);
      return data;
    };
    const face = descriptorFromRgba(rgba((i) => (i * 37) % 255));
    const inverted = descriptorFromRgba(rgba((i) => 255 - ((i * 37) % 255)));
    expect(descriptorSimilarity(face, face)).toBe(1);
    expect(descriptorSimilarity(face, inverted)).toBe(0);
    expect(descriptorFromRgba(rgba(() => 128))).toEqual(new Array(64).fill(0));
  });
});
