import { describe, expect, it } from "vitest";
import { attachmentLink } from "./attachment-link";

describe("attachment links", () => {
  it("adds the token, the download flag and the version to an attachment's link", () => {
    const connection = { url: "http://127.0.0.1:5", token: "t k" };
    const attachment = { id: "a1", download_url: "/api/talk/attachments/a1" };
    expect(attachmentLink(connection, attachment, 0)).toBe("http://127.0.0.1:5/api/talk/attachments/a1?token=t%20k");
    expect(attachmentLink(connection, attachment, 3, true)).toBe(
      "http://127.0.0.1:5/api/talk/attachments/a1?token=t%20k&download=1&v=3",
    );
    expect(attachmentLink(null, attachment, 0)).toBeNull();
    expect(attachmentLink(connection, { id: "a1", download_url: "" }, 0)).toBeNull();
  });

  it("puts the token only beside the service's own path of that attachment", () => {
    const connection = { url: "http://127.0.0.1:5", token: "t" };
    // a message's path comes from its sender: none of these may take the token to another host
    // or to another route of the service
    for (const [id, path] of [
      ["a1", "@evil.example/api/x"],
      ["a1", "//evil.example/api/x"],
      ["a1", "https://evil.example/api/x"],
      ["a1", "api/x"],
      ["a1", "/x"],
      ["a1", ".evil.example/api/x"],
      ["a1", "/api/x?y=1"],
      ["a1", "/api/vfs/list?uri=local:///"],
      ["a1", "/api/talk/attachments/b2"],
      ["a1", "/api/talk/attachments/a1?x=1"],
      ["a1", "/api/talk/attachments/a1/../../system/lan-bridge"],
      ["../x", "/api/talk/attachments/../x"],
      ["", "/api/talk/attachments/"],
    ]) {
      expect(attachmentLink(connection, { id, download_url: path }, 0), path).toBeNull();
    }
  });
});
