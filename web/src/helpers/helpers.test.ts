import { beforeEach, describe, expect, it } from "vitest";
import { countText, factLine, formatBytes, formatDateTime } from "./format";
import { trfFrom } from "../i18n/translate";
import { isEnterToSend, keyLabel } from "./keyboard";
import { clearViewCacheMemoryForTest, readViewCache, writeViewCache } from "./viewCache";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.00 GB"],
    [5.5 * 1024 ** 4, "5632.00 GB"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("factLine", () => {
  it.each<[Array<string | null | undefined | false>, string]>([
    [["Acme", "Sales", "12345678"], "Acme · Sales · 12345678"],
    [["", "Sales", null, undefined, false, "HQ"], "Sales · HQ"],
    [["", null], ""],
    [[], ""],
  ])("joins the known facts of %j", (facts, text) => {
    expect(factLine(facts)).toBe(text);
  });
});

describe("countText", () => {
  const english = trfFrom((_hu, en) => en);
  const hungarian = trfFrom((hu) => hu);
  it.each([
    [0, "0 people"],
    [1, "1 person"],
    [2, "2 people"],
  ])("names %i with the English noun for its number", (count, text) => {
    expect(countText(english, count, "{0} személy", "{0} person", "{0} people")).toBe(text);
  });
  it("keeps the Hungarian singular after any number", () => {
    expect(countText(hungarian, 5, "{0} személy", "{0} person", "{0} people")).toBe("5 személy");
  });
});

describe("formatDateTime", () => {
  it("gives a dash for no time and a two-digit date otherwise", () => {
    expect(formatDateTime(0)).toBe("—");
    expect(formatDateTime(null)).toBe("—");
    expect(formatDateTime(Date.UTC(2026, 0, 5, 12, 0))).toMatch(/01\/05\/26/);
  });

  it("reads a time in a locale the browser does not know as en-US instead of failing", () => {
    const time = Date.UTC(2026, 0, 5, 12, 0);
    expect(formatDateTime(time, "x-my_own_language")).toBe(formatDateTime(time, "en-US"));
  });
});

describe("keyLabel", () => {
  it.each([
    ["Ctrl+Shift+V", true, "⌘⇧V"],
    ["Ctrl+K", true, "⌘K"],
    ["Alt+Shift+R", true, "⌥⇧R"],
    ["ctrl+shift+p", true, "⌘⇧p"],
    ["Ctrl+Shift+V", false, "Ctrl+Shift+V"],
    // the shortcut tables' "Zozuz" key is the Space bar
    ["Zozuz", false, "Space"],
    ["Alt+Shift+Zozuz", false, "Alt+Shift+Space"],
    ["Alt+Shift+Zozuz", true, "⌥⇧Space"],
    ["Zozuzx", false, "Zozuzx"],
  ])("%s (apple %s) reads %s", (shortcut, apple, expected) => {
    expect(keyLabel(shortcut, apple)).toBe(expected);
  });
});

describe("isEnterToSend", () => {
  it.each([
    [{ key: "Enter" }, false, true],
    [{ key: "Enter", shiftKey: true }, false, false],
    [{ key: "Enter", shiftKey: true }, true, true],
    [{ key: "Enter", keyCode: 229 }, false, false],
    [{ key: "Enter", nativeEvent: { isComposing: true } }, false, false],
    [{ key: "a" }, false, false],
  ])("%j (shift allowed %s)", (event, allowShift, expected) => {
    expect(isEnterToSend(event, allowShift)).toBe(expected);
  });
});

describe("view cache", () => {
  beforeEach(() => {
    sessionStorage.clear();
    clearViewCacheMemoryForTest();
  });

  it("answers fresh entries and drops stale ones", () => {
    const now = 10_000_000;
    writeViewCache("nine", [1], now - 9 * 60_000);
    writeViewCache("eleven", [2], now - 11 * 60_000);
    clearViewCacheMemoryForTest(); // read through session storage
    expect(readViewCache("nine", undefined, now)).toEqual([1]);
    expect(readViewCache("eleven", undefined, now)).toBeNull();
    expect(sessionStorage.getItem("qv_vc_eleven")).toBeNull();
    expect(readViewCache("nine", 30_000, now)).toBeNull();
  });

  it.each([['{"ts":"x","data":1}'], ["not json"], ['{"ts":1}'], ["null"]])("a stored %s answers null", (stored) => {
    sessionStorage.setItem("qv_vc_k", stored);
    expect(readViewCache("k")).toBeNull();
  });

  it("keeps the memory layer when session storage refuses to write", () => {
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("quota");
    };
    try {
      writeViewCache("full", { a: 1 });
    } finally {
      Storage.prototype.setItem = original;
    }
    expect(readViewCache("full")).toEqual({ a: 1 });
  });
});

import { helpTipPosition } from "./HelpTip";

describe("help tip position", () => {
  it.each([
    [{ left: 500, top: 100, width: 20, bottom: 120 }, 1200, 50, { left: 360, top: 128, width: 300, below: true }],
    [{ left: 500, top: 400, width: 20, bottom: 420 }, 1200, 50, { left: 360, top: 342, width: 300, below: false }],
    [{ left: 2, top: 400, width: 20, bottom: 420 }, 1200, 50, { left: 12, top: 342, width: 300, below: false }],
    [{ left: 1190, top: 10, width: 10, bottom: 30 }, 1200, 50, { left: 888, top: 38, width: 300, below: true }],
    [{ left: 100, top: 10, width: 10, bottom: 30 }, 200, 50, { left: 12, top: 38, width: 220, below: true }],
  ])("button %j in a %d px window", (button, windowWidth, height, expected) => {
    expect(helpTipPosition(button, windowWidth, height)).toEqual(expected);
  });
});
