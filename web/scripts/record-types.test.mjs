import { describe, expect, it } from "vitest";
import { renderRecordsModule, typeText, validateRecords } from "./record-types.mjs";

const string = { kind: "string" };
const number = { kind: "number" };
const field = (name, type, omitted = false) => ({ name, type, omitted_when_absent: omitted });
const record = (name, fields = []) => ({ kind: "record", name, fields });

describe("records to TypeScript", () => {
  it.each([
    [string, "string"],
    [{ kind: "boolean" }, "boolean"],
    [{ kind: "json" }, "FreeJson"],
    [{ kind: "optional", of: number }, "number | null"],
    [{ kind: "array", of: string }, "string[]"],
    [{ kind: "array", of: { kind: "optional", of: string } }, "Array<string | null>"],
    [{ kind: "array", of: { kind: "array", of: number } }, "number[][]"],
    [{ kind: "map", of: { kind: "record", name: "Leaf" } }, "Record<string, Leaf>"],
    [{ kind: "enum", name: "Colour" }, "Colour"],
  ])("%j is %s", (shape, text) => {
    expect(typeText(shape)).toBe(text);
  });

  it("qualifies declared names with the prefix", () => {
    expect(typeText({ kind: "array", of: { kind: "record", name: "Leaf" } }, "Records.")).toBe("Records.Leaf[]");
  });

  it("writes interfaces, enumerations and tagged unions sorted by name", () => {
    const text = renderRecordsModule([
      record("Garden", [
        field("name", string),
        field("gate", { kind: "optional", of: string }),
        field("fence", { kind: "optional", of: number }, true),
        field("colour", { kind: "enum", name: "Colour" }),
        field("figure", { kind: "tagged", name: "Figure" }),
        field("my-key", { kind: "json" }),
      ]),
      { kind: "enum", name: "Colour", values: ["dark-red", "light-blue"] },
      {
        kind: "tagged",
        name: "Figure",
        tag_key: "shape",
        alternatives: [
          { tag: "circle", record: "Circle" },
          { tag: "square", record: "Square" },
        ],
      },
      record("Circle", [field("radius", number)]),
      record("Square", [field("side", number)]),
    ]);
    expect(text.startsWith("// Records the service answers with")).toBe(true);
    expect(text).toContain("do not edit");
    const body = text.slice(text.indexOf("export interface Circle"));
    expect(body).toBe(
      [
        "export interface Circle {",
        "  radius: number;",
        "}",
        "",
        'export type Colour = "dark-red" | "light-blue";',
        "",
        'export type Figure = ({ shape: "circle" } & Circle) | ({ shape: "square" } & Square);',
        "",
        "export interface Garden {",
        "  name: string;",
        "  gate: string | null;",
        "  fence?: number | null;",
        "  colour: Colour;",
        "  figure: Figure;",
        '  "my-key": FreeJson;',
        "}",
        "",
        "export interface Square {",
        "  side: number;",
        "}",
        "",
      ].join("\n"),
    );
  });

  it.each([
    [[record("Leaf"), record("Leaf")], '"Leaf" is given twice'],
    [[record("Holder", [field("leaf", { kind: "record", name: "Leaf" })])], 'record "Leaf" is not in the list'],
    [
      [record("Holder", [field("c", { kind: "enum", name: "Leaf" })]), record("Leaf")],
      'enum "Leaf" is not in the list',
    ],
    [[record("Record")], '"Record" is a name the generated types use'],
    [[record("Bad-Name")], "is not a type name"],
    [[{ kind: "class", name: "X" }], "is not record, enum or tagged"],
    [[record("X", [field("a", { kind: "tuple" })])], "is not a type shape"],
    [[{ kind: "enum", name: "E", values: [1] }], '"values" is not a list of texts'],
    [
      [{ kind: "tagged", name: "T", tag_key: "type", alternatives: [{ tag: "a", record: "Missing" }] }],
      'alternative "Missing" is not a record of the list',
    ],
    [{}, "not a JSON array"],
    [[record("Leaf", [field("next", { kind: "optional", of: { kind: "record", name: "Leaf" } })])], ""],
  ])("finds the fault in %j", (records, problem) => {
    const problems = validateRecords(records);
    if (problem === "") expect(problems).toEqual([]);
    else expect(problems.join("\n")).toContain(problem);
  });

  it("refuses a broken list", () => {
    expect(() => renderRecordsModule([record("Leaf"), record("Leaf")])).toThrow("invalid record list");
  });
});
