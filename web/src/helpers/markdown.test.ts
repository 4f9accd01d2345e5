import { describe, expect, it } from "vitest";
import { isSafeLink, markdownToHtmlDocument, parseInline, parseMarkdown, type Inline } from "./markdown";

function plain(spans: Inline[]): string {
  return spans.map((s) => ("text" in s ? s.text : "children" in s ? plain(s.children) : "")).join("");
}

describe("inline Markdown", () => {
  it.each<[string, Inline[]]>([
    [
      "**a** and *b*",
      [
        { kind: "bold", children: [{ kind: "text", text: "a" }] },
        { kind: "text", text: " and " },
        { kind: "italic", children: [{ kind: "text", text: "b" }] },
      ],
    ],
    [
      "~~x~~ `y`",
      [
        { kind: "strike", children: [{ kind: "text", text: "x" }] },
        { kind: "text", text: " " },
        { kind: "code", text: "y" },
      ],
    ],
    ["[link](x", [{ kind: "text", text: "[link](x" }]],
    [
      "[site](https://example.org/a)",
      [{ kind: "link", href: "https://example.org/a", children: [{ kind: "text", text: "site" }] }],
    ],
    ["[mail](mailto:a@b.c)", [{ kind: "link", href: "mailto:a@b.c", children: [{ kind: "text", text: "mail" }] }]],
    ["<b>x</b>", [{ kind: "text", text: "<b>x</b>" }]],
  ])("%s", (source, expected) => {
    expect(parseInline(source)).toEqual(expected);
  });

  // Links to other schemes would run script or open local files from a note's text.
  it.each([
    ["javascript:alert(1)"],
    ["JavaScript:alert(1)"],
    [" javascript:alert(1)"],
    ["java\tscript:alert(1)"],
    ["data:text/html,<script>alert(1)</script>"],
    ["vbscript:msgbox"],
    ["file:///etc/passwd"],
    ["//evil.example"],
    ["relative/path"],
  ])("a link to %j stays plain text", (href) => {
    expect(isSafeLink(href)).toBe(false);
    const spans = parseInline(`[click](${href.replace(/\s/g, "")})`);
    expect(spans.some((s) => s.kind === "link")).toBe(false);
    expect(plain(spans).startsWith("click")).toBe(true);
  });

  it.each([["http://a.b"], ["HTTPS://a.b/c"], ["mailto:x@y.z"]])("%s is a link", (href) => {
    expect(isSafeLink(href)).toBe(true);
  });
});

describe("block Markdown", () => {
  it("reads every block kind", () => {
    const blocks = parseMarkdown(
      [
        "# Title",
        "",
        "```ts",
        "let a = 1;",
        "**not bold**",
        "```",
        "> one",
        "> two",
        "---",
        "- [x] done",
        "- [ ] todo",
        "* plain",
        "para line one",
        "line two",
        "## Next",
      ].join("\n"),
    );
    expect(blocks.map((b) => b.kind)).toEqual(["heading", "code", "quote", "rule", "list", "paragraph", "heading"]);
    expect(blocks[1]).toEqual({ kind: "code", language: "ts", text: "let a = 1;\n**not bold**" });
    expect(blocks[2]).toMatchObject({ kind: "quote", lines: [[{ text: "one" }], [{ text: "two" }]] });
    expect(blocks[4]).toMatchObject({
      kind: "list",
      items: [{ checked: true }, { checked: false }, { checked: null }],
    });
    expect(blocks[5]).toMatchObject({ kind: "paragraph", content: [{ kind: "text", text: "para line one line two" }] });
  });

  it("a table row keeps exactly the header's number of cells", () => {
    const [table] = parseMarkdown("| a | b | c |\n|---|:--:|--|\n| 1 | 2 | 3 | 4 |\n| x |\n\nafter");
    expect(table.kind).toBe("table");
    if (table.kind !== "table") return;
    expect(table.header.map(plain)).toEqual(["a", "b", "c"]);
    expect(table.rows.map((row) => row.map(plain))).toEqual([
      ["1", "2", "3"],
      ["x", "", ""],
    ]);
  });

  it("an unclosed fence runs to the end", () => {
    expect(parseMarkdown("```\ncode\nmore")).toEqual([{ kind: "code", language: "", text: "code\nmore" }]);
  });

  it("a line of single dashes under a header is not a table separator", () => {
    expect(parseMarkdown("a | b\n- item")[0].kind).toBe("paragraph");
  });
});

describe("markdownToHtmlDocument", () => {
  it("escapes the title and the text and closes an open fence", () => {
    const html = markdownToHtmlDocument('<Notes> & "x"', "# H <1>\n- **b** *i*\n```\n<script>\n");
    expect(html).toContain("<title>&lt;Notes&gt; &amp; &quot;x&quot;</title>");
    expect(html).toContain("<h1>H &lt;1&gt;</h1>");
    expect(html).toContain("<ul>\n<li><strong>b</strong> <em>i</em></li>\n</ul>");
    expect(html).toContain("<pre><code>\n&lt;script&gt;");
    expect(html.trimEnd().endsWith("</code></pre>\n<br/>\n</body></html>") || html.includes("</code></pre>")).toBe(
      true,
    );
    expect(html).not.toContain("<script>");
    expect(html).toContain('<html lang="hu">');
  });
});

// A chat message, note or knowledge document full of openers that never close must not freeze
// the page: each rule looks for its closer once, not again from every opener (rescanning made
// these texts take minutes, far past the test's time limit; how fast they are read is measured
// by bench/run-markdown-hostile). The openers stay as they were written.
describe("hostile Markdown", () => {
  const plainText = (inlines: Inline[]): string =>
    inlines.map((inline) => ("text" in inline ? inline.text : plainText(inline.children))).join("");

  it.each([
    ["[", "[".repeat(200_000)],
    ["[](", "[](".repeat(66_667)],
    ["[a](x", "[a](x".repeat(40_000)],
  ])("200,000 characters of %j are read once and shown as written", (_name, source) => {
    const blocks = parseMarkdown(source);
    expect(blocks).toHaveLength(1);
    const [paragraph] = blocks;
    if (paragraph.kind !== "paragraph") throw new Error(paragraph.kind);
    expect(plainText(paragraph.content)).toBe(source);
  });

  it("a table separator line of 200,000 blanks is read once and is no separator", () => {
    const source = "a | b\n" + " ".repeat(200_000) + "x";
    const blocks = parseMarkdown(source);
    expect(blocks.some((block) => block.kind === "table")).toBe(false);
  });

  it("a table keeps at most 64 columns, so a wide header over many rows stays small", () => {
    // 20,000 columns over 10,000 rows would be 200 million cells.
    const source = "|".repeat(20_000) + "\n|--|\n" + "|\n".repeat(10_000);
    const [table] = parseMarkdown(source);
    if (table.kind !== "table") throw new Error(table.kind);
    expect(table.header).toHaveLength(64);
    expect(table.rows).toHaveLength(10_000);
    expect(table.rows.every((row) => row.length === 64)).toBe(true);
    const [narrow] = parseMarkdown("| a | b |\n|--|--|\n| 1 |");
    expect(narrow).toMatchObject({ kind: "table", rows: [[[{ text: "1" }], []]] });
  });

  it("an unclosed opener stays text and what follows it is still read", () => {
    expect(parseInline("[".repeat(5) + "**b**")).toEqual([
      { kind: "text", text: "[[[[[" },
      { kind: "bold", children: [{ kind: "text", text: "b" }] },
    ]);
    expect(parseInline("[x](http://a.b c) [y](http://a.b)")).toEqual([
      { kind: "text", text: "[x](http://a.b c) " },
      { kind: "link", href: "http://a.b", children: [{ kind: "text", text: "y" }] },
    ]);
    // Bold and strike stay on one line; italic may cross it.
    expect(parseInline("**a\nb** ~~c\nd~~")).toEqual([
      { kind: "text", text: "*" },
      { kind: "italic", children: [{ kind: "text", text: "a\nb" }] },
      { kind: "text", text: "* ~~c\nd~~" },
    ]);
  });

  it("a quote whose line holds a line separator is read, not thrown on", () => {
    expect(parseMarkdown("> a\u2028b")).toEqual([{ kind: "quote", lines: [[{ kind: "text", text: "a\u2028b" }]] }]);
  });
});
