// The new-file dialog's templates and name rules.

export const kTemplateTypes = ["md", "txt", "json", "csv", "html", "ts", "rs", "py", "sh", "yaml"] as const;

function lines(...rows: string[]): string {
  return rows.map((row) => `${row}\n`).join("");
}

/** The starter content of a type for a file whose name without its last extension is `base`. */
export function templateFor(type: string, base: string): string | null {
  switch (type) {
    case "md":
      return `# ${base}\n\n`;
    case "txt":
      return "";
    case "json":
      return lines("{", "  ", "}");
    case "csv":
      return lines("id,name,value");
    case "html":
      return lines(
        "<!doctype html>",
        '<html lang="hu">',
        "<head>",
        '  <meta charset="utf-8" />',
        `  <title>${base}</title>`,
        "</head>",
        "<body>",
        "  ",
        "</body>",
        "</html>",
      );
    case "ts":
      return lines("export {};");
    case "rs":
      return lines("fn main() {", "    ", "}");
    case "py":
      return lines(
        "#!/usr/bin/env python3",
        "",
        "def main() -> None:",
        "    pass",
        "",
        'if __name__ == "__main__":',
        "    main()",
      );
    case "sh":
      return lines("#!/usr/bin/env bash", "set -euo pipefail", "");
    case "yaml":
      return lines("---");
    default:
      return null;
  }
}

/** Index of the dot that starts the extension, or -1 (a dot in first place is no extension). */
function extensionDot(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? dot : -1;
}

/** The name with its extension replaced by (or extended with) `extension`. */
export function withExtension(name: string, extension: string): string {
  const ext = extension.replace(/^\.+/, "");
  const base = name.trim() || "fajl";
  const dot = extensionDot(base);
  return dot > 0 ? `${base.slice(0, dot)}.${ext}` : `${base}.${ext}`;
}

export function baseName(name: string): string {
  const dot = extensionDot(name);
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The error text key of an invalid name, or null when it can be created. */
export function invalidName(name: string): "empty" | "slash" | null {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed === "." || trimmed === "..") return "empty";
  if (/[/\\]/.test(trimmed)) return "slash";
  return null;
}

/** What to write for a name: its own extension's template, else the chosen type's. */
export function contentFor(name: string, chosenType: string, useTemplate: boolean): string {
  const trimmed = name.trim();
  const dot = extensionDot(trimmed);
  const type = dot > 0 ? trimmed.slice(dot + 1).toLowerCase() : chosenType;
  if (!useTemplate) return "";
  return templateFor(type, baseName(trimmed)) ?? "";
}

export function childUri(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}
