import { describe, expect, it } from "vitest";
import { serviceText } from "./service-texts";

const english = (_hu: string, en: string) => en;
const hungarian = (hu: string) => hu;

describe("serviceText", () => {
  it("gives a text the service writes in the page's language", () => {
    expect(serviceText("Alapértelmezett munkaterület", english)).toBe("Default workspace");
    expect(serviceText("Tulajdonos / Admin", english)).toBe("Owner / Admin");
    expect(serviceText("Tulajdonos / Admin", hungarian)).toBe("Tulajdonos / Admin");
  });
  it("leaves a text the user wrote as it is", () => {
    expect(serviceText("Marketing team", english)).toBe("Marketing team");
    expect(serviceText("", english)).toBe("");
  });
});
