import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

function tree(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return name === "generated" ? [] : tree(full);
    // Tests and their support files are never part of the page.
    return name.includes(".test.") || name.includes(".test-support.") ? [] : [relative(web, full)];
  });
}

describe("the build's list of inputs", () => {
  it("names every source file of the page, so a change rebuilds it", () => {
    const listed = readFileSync(join(web, "sources.cmake"), "utf8")
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line.startsWith("src/"));
    expect(listed.sort()).toEqual(tree(join(web, "src")).sort());
  });
});
