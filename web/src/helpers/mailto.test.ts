import { describe, expect, it } from "vitest";
import { mailtoHref, percentEncode, telHref } from "./mailto";

describe("tel links", () => {
  it.each<[string, string]>([
    ["+36 (1) 234-5678", "tel:+36%20(1)%20234-5678"],
    [" +36.1.234 ", "tel:+36.1.234"],
    ["+361234;ext=9?x=1#y", "tel:+361234%3Bext%3D9%3Fx%3D1%23y"],
    ["123\r\nx", "tel:123%0D%0Ax"],
  ])("%j", (phone, expected) => {
    expect(telHref(phone)).toBe(expected);
  });
});

describe("mailto links", () => {
  it.each<[string[], { subject?: string; body?: string }, string]>([
    [["a@b.c"], {}, "mailto:a@b.c"],
    [["a@b.c?bcc=evil@x.y"], {}, "mailto:a@b.c%3Fbcc%3Devil@x.y"],
    [["a@b.c&bcc=e@x.y", "d@e.f"], { body: "x" }, "mailto:a@b.c%26bcc%3De@x.y,d@e.f?body=x"],
    [["a,b@c.d", "x%41@y.z"], { subject: "" }, "mailto:a%2Cb@c.d,x%2541@y.z?subject="],
    [["a@b.c\r\nBcc: e@x.y"], {}, "mailto:a@b.c%0D%0ABcc%3A%20e@x.y"],
    [
      [],
      { subject: "Tessorin alá", body: "1\n2 é/&?=#" },
      "mailto:?subject=Tessorin%20al%C3%A1&body=1%0A2%20%C3%A9%2F%26%3F%3D%23",
    ],
  ])("%j %j", (addresses, fields, expected) => {
    expect(mailtoHref(addresses, fields)).toBe(expected);
  });

  it("encodes every byte of a character outside ASCII, emoji included", () => {
    expect(percentEncode("a-b._~ é/😀")).toBe("a-b._~%20%C3%A9%2F%F0%9F%98%80");
    expect(percentEncode("a@b:c", "@")).toBe("a@b%3Ac");
  });
});
