import { describe, expect, it } from "vitest";
import { csvRecords } from "./csv-records";

describe("a CSV text split into records", () => {
  it.each([
    [
      "quoted delimiters",
      'name,note\n"Kiss, Anna","a;b"',
      ",",
      [
        ["name", "note"],
        ["Kiss, Anna", "a;b"],
      ],
    ],
    ["doubled quotes inside quotes", 'a,"say ""hi"""', ",", [["a", 'say "hi"']]],
    [
      "a line break inside quotes",
      '"first\nsecond",x\ny,z',
      ",",
      [
        ["first\nsecond", "x"],
        ["y", "z"],
      ],
    ],
    ["CR LF, LF and lone CR endings", "a\r\nb\nc\rd", ",", [["a"], ["b"], ["c"], ["d"]]],
    [
      "empty lines left out, blank records kept",
      "a;b\n\n ; \n\r\n;\nc;d\n",
      ";",
      [
        ["a", "b"],
        [" ", " "],
        ["", ""],
        ["c", "d"],
      ],
    ],
    ["a quoted empty cell alone on its line as an empty line", 'a\n""\nb', ",", [["a"], ["b"]]],
    ["cells kept as written", " a , b ", ",", [[" a ", " b "]]],
    ["a trailing delimiter as an empty cell", "a,\n", ",", [["a", ""]]],
    ["a tab delimiter, commas kept", "a,b\tc", "\t", [["a,b", "c"]]],
    ["an unclosed quote running to the end", 'a,"b\nc', ",", [["a", "b\nc"]]],
    // Only a quote that opens a cell (blanks before it allowed) starts a quoted cell: one inside
    // a cell is a character of it, as spreadsheets read it, and does not run on to the end.
    [
      "a quote inside an unquoted cell",
      'name,email\nBob 5" Disk,b@x.hu\nAnna,a@x.hu',
      ",",
      [
        ["name", "email"],
        ['Bob 5" Disk', "b@x.hu"],
        ["Anna", "a@x.hu"],
      ],
    ],
    ["a quoted cell after blanks", 'a, "b,c" ;d', ",", [["a", " b,c ;d"]]],
    ["a quoted first cell after a byte-order mark", '\uFEFF"name",email', ",", [["\uFEFFname", "email"]]],
    ["text after a closing quote", '"ab"c",d', ",", [['abc"', "d"]]],
    ["no text at all", "", ",", []],
  ])("%s", (_case, text, delimiter, records) => {
    expect(csvRecords(text, delimiter)).toEqual(records);
  });
});
