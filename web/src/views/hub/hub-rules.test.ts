import { describe, expect, it } from "vitest";
import { capValue, downloadsText, localShareUrl, type ShareLink } from "./hub-rules";

const link = (download_count: number, max_downloads: number) => ({ download_count, max_downloads }) as ShareLink;

describe("hub rules", () => {
  it("shows the cap only when there is one", () => {
    expect(downloadsText(link(3, 0))).toBe("3");
    expect(downloadsText(link(3, 5))).toBe("3/5");
  });
  it("forms the local page address", () => {
    expect(localShareUrl("http://127.0.0.1:4000/", "ab cd")).toBe("http://127.0.0.1:4000/s/ab%20cd");
  });
  it("reads download caps", () => {
    expect(capValue(" 4 ")).toBe(4);
    expect(capValue("-1")).toBe(0);
    expect(capValue("x")).toBe(0);
    expect(capValue("2.5")).toBe(0);
  });
});
