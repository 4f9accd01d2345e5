import { beforeEach, describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => ({ upload: [] as unknown[], create: [] as unknown[] }));
vi.mock("../../shell/api", () => ({
  api: {
    talkUploadAttachments: vi.fn(async (_id: string, request: unknown) => {
      calls.upload.push(request);
      return [
        { id: "att_1", name: "plan.txt", source_uri: "", download_url: "/dl/att_1" },
        { id: "att_2", name: "notes", source_uri: "local:///home/u/notes", download_url: "" },
      ];
    }),
    talkMessagesCreate: vi.fn(async (id: string, request: { body: Record<string, unknown> }) => {
      calls.create.push(request);
      return { ...request.body, id: "msg_1", channel_id: id };
    }),
  },
}));

import {
  optimisticMessage,
  restoredDraft,
  sendChatMessage,
  settleOptimistic,
  type OutgoingMessage,
} from "./send-message";

beforeEach(() => {
  calls.upload.length = 0;
  calls.create.length = 0;
});

describe("sending a chat message", () => {
  it("uploads a dropped file as plain base64 and a picked location by its address, then creates a file message", async () => {
    const message: OutgoingMessage = {
      channelId: "chn_a",
      sender: "Anna",
      requested: "text",
      text: "",
      files: [
        { name: "plan.txt", file: new File(["hello"], "plan.txt", { type: "text/plain" }) },
        { name: "notes", uri: "local:///home/u/notes", isDir: true },
      ],
    };
    const optimistic = optimisticMessage(message);
    expect(optimistic).toMatchObject({ kind: "file", body: "plan.txt, notes", attachment_name: "plan.txt, notes" });
    expect(optimistic.id.startsWith("temp-")).toBe(true);

    await sendChatMessage(message);
    expect(calls.upload).toEqual([
      {
        body: {
          uris: ["local:///home/u/notes"],
          uploaded_files: [{ name: "plan.txt", mime: "text/plain", data_base64: btoa("hello") }],
        },
      },
    ]);
    expect(calls.create).toEqual([
      {
        body: expect.objectContaining({
          sender: "Anna",
          kind: "file",
          body: "plan.txt, notes",
          attachment_uri: "/dl/att_1",
          attachment_name: "plan.txt, notes",
          sender_type: "user",
        }),
      },
    ]);
  });

  it.each([
    ["text", "hi", "text"],
    ["transcript", "spoken words", "transcript"],
  ] as const)("a %s without files is created as %s without an upload", async (requested, text, kind) => {
    const translated = vi.fn(async () => "szia");
    await sendChatMessage(
      { channelId: "chn_a", sender: "Anna", requested, text, files: [] },
      { beforeCreate: translated },
    );
    expect(calls.upload).toHaveLength(0);
    expect(translated).toHaveBeenCalledOnce();
    expect(calls.create).toEqual([
      { body: expect.objectContaining({ kind, body: text, attachment_uri: "", translated_body: "szia" }) },
    ]);
  });

  it("replaces the optimistic copy in place, and keeps the stored message once when its frame came first", () => {
    const stored = { id: "msg_1", body: "hi" };
    expect(
      settleOptimistic(
        [
          { id: "a", body: "x" },
          { id: "temp-1", body: "hi" },
          { id: "b", body: "y" },
        ],
        "temp-1",
        stored,
      ),
    ).toEqual([{ id: "a", body: "x" }, stored, { id: "b", body: "y" }]);
    expect(settleOptimistic([{ id: "temp-1", body: "hi" }, stored], "temp-1", stored)).toEqual([stored]);
    expect(settleOptimistic([stored], "temp-1", stored)).toEqual([stored]);
  });
});

describe("the composer's text after a failed send", () => {
  it.each([
    ["nothing typed meanwhile", "hello", "", "hello"],
    ["blanks typed meanwhile", "hello", "  ", "hello"],
    ["a new text typed meanwhile", "hello", "second thought", "hello\nsecond thought"],
    ["a send of files only", "", "typed meanwhile", "typed meanwhile"],
  ])("%s", (_case, unsent, typed, expected) => {
    expect(restoredDraft(unsent, typed)).toBe(expected);
  });

  it("joins them with the separator of a one-line field", () => {
    expect(restoredDraft("hello", "second thought", " ")).toBe("hello second thought");
  });
});
