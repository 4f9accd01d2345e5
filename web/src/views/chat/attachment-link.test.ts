import { describe, expect, it } from "vitest";
import { attachmentLink } from "./attachment-link";

describe("attachment links", () => {
  it("adds the token, the download flag and the version to an attachment's link", () => {
    const connection = { url: "http://127.0.0.1:5", token: "t k" };
    expect(attachmentLink(connection, "/api/talk/attachments/a1", 0)).toBe(
      "http://127.0.0.1:5/api/talk/attachments/a1?token=t%20k",
    );
    expect(attachmentLink(connection, "/api/x?y=1", 3, true)).toBe(
      "http://127.0.0.1:5/api/x?y=1&token=t%20k&download=1&v=3",
    );
    expect(attachmentLink(null, "/api/x", 0)).toBeNull();
    expect(attachmentLink(connection, "", 0)).toBeNull();
  });

  it("puts the token only beside a path of the service's own API", () => {
    const connection = { url: "http://127.0.0.1:5", token: "t" };
    // a message's path comes from its sender: none of these may take the token to another host
    for (const path of [
      "@evil.example/api/x",
      "//evil.example/api/x",
      "https://evil.example/api/x",
      "api/x",
      "/x",
      ".evil.example/api/x",
    ]) {
      expect(attachmentLink(connection, path, 0), path).toBeNull();
    }
  });
});
