import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Fact } from "./Fact";

const dom = mountedRoot();

const drawn = (value: Parameters<typeof Fact>[0]["value"]) => {
  act(() =>
    dom.root.render(
      <dl>
        <Fact term="Size" value={value} />
      </dl>,
    ),
  );
  return dom.container.querySelector("dl")!.innerHTML;
};

describe("a fact of a description list", () => {
  it.each([
    ["a text", "USB", "<dt>Size</dt><dd>USB</dd>"],
    ["a zero", 0, "<dt>Size</dt><dd>0</dd>"],
    ["an element", <b key="b">2 MB</b>, "<dt>Size</dt><dd><b>2 MB</b></dd>"],
    ["no value", undefined, ""],
    ["null", null, ""],
    ["false", false, ""],
    ["an empty text", "", ""],
  ])("with %s", (_case, value, html) => {
    expect(drawn(value)).toBe(html);
  });
});
