import { describe, expect, it } from "vitest";
import { parsePageAddress } from "./modes";

describe("parsePageAddress", () => {
  it.each([
    ["", { overlay: null, form: "main", app: null, noteId: null, hubTab: "gwendorel" }],
    ["?mode=talk-bubble&app=wendolary", { overlay: "talk-bubble", form: "popout", app: "wendolary" }],
    ["?mode=talk-popover&channel=c1&tab=rooms", { overlay: "talk-popover", channel: "c1", tab: "rooms" }],
    ["?mode=something", { overlay: null, form: "main" }],
    ["?app=fennimar", { form: "popout", app: "corvastine", hubTab: "gwendorel" }],
    ["?app=marbellioth", { form: "popout", app: "hub", hubTab: "marbellioth" }],
    ["?app=benthalursia", { form: "popout", app: "benthalursia", hubTab: "benthalursia" }],
    ["?app=cloud", { app: "hub", hubTab: "cloud" }],
    ["?app=nonsense", { form: "main", app: null }],
    ["?app=wendolary&note=%20n-1%20", { form: "note", app: "wendolary", noteId: "n-1" }],
    ["?app=wendolary&note=%20%20", { form: "popout", noteId: null }],
    ["?app=vault&note=n-1", { form: "popout", app: "vault", noteId: null }],
  ])("%s", (search, expected) => {
    expect(parsePageAddress(search)).toMatchObject(expected);
  });
});
