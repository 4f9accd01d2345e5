import { describe, expect, it } from "vitest";
import { unreadBadge } from "../../shell/chat-rules";
import {
  clipPreview,
  countFrame,
  isImageAttachment,
  isMine,
  kMaxUploadBytes,
  optimisticId,
  popoverTab,
  stagedName,
  stageFiles,
} from "./popover-rules";

describe("the chat popover's rules", () => {
  it("opens on the chat tab unless the address names one of the three", () => {
    expect([popoverTab("rooms"), popoverTab("pellinor"), popoverTab("settings"), popoverTab(null)]).toEqual([
      "rooms",
      "pellinor",
      "chat",
      "chat",
    ]);
  });

  it.each([
    [{ mime: "image/png", name: "shot" }, true],
    [{ mime: "", name: "photo.JPEG" }, true],
    [{ mime: "image/webp", name: "" }, true],
    [{ mime: "image/svg+xml", name: "logo.svg" }, false],
    [{ mime: "image/bmp", name: "scan.bmp" }, false],
    [{ mime: "application/pdf", name: "brief.pdf" }, false],
  ])("shows %o as a picture: %s (the chat view's rule)", (attachment, picture) => {
    expect(isImageAttachment(attachment)).toBe(picture);
  });

  it("counts another room's message only when it came from elsewhere", () => {
    const frame = (incoming: boolean, channel_id: string) => ({ incoming, payload: { channel_id } });
    expect(countFrame({}, frame(false, "b"), "a")).toEqual({});
    expect(countFrame({}, frame(true, "a"), "a")).toEqual({});
    expect(countFrame({ b: 2 }, frame(true, "b"), "a")).toEqual({ b: 3 });
  });

  it("knows its own messages, badges, previews and fresh ids", () => {
    expect(isMine({ sender_device_id: "n1" }, "n1")).toBe(true);
    expect(isMine({ delivery_status: "local" }, "")).toBe(true);
    expect(isMine({ sender_device_id: "n2" }, "n1")).toBe(false);
    expect([unreadBadge(99), unreadBadge(100)]).toEqual(["99", "99+"]);
    expect(clipPreview(`a \n\n b${" c".repeat(80)}`)).toHaveLength(100);
    expect(optimisticId(5, () => 0.5)).toMatch(/^opt_5_[0-9a-z]{4}$/);
  });

  it("stages the first twelve files and refuses one over 32 MiB", () => {
    const file = (name: string, size: number) => ({ name, size }) as File;
    const many = Array.from({ length: 14 }, (_, i) => file(`f${i}.txt`, 10));
    expect(stageFiles([], many).staged).toHaveLength(12);
    const { staged, refused } = stageFiles([], [file("big.iso", kMaxUploadBytes + 1), file("ok.txt", 5)]);
    expect(refused).toEqual(["big.iso"]);
    expect(staged.map(stagedName)).toEqual(["ok.txt"]);
  });
});
