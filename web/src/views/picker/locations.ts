// Typed paths and locations: a path as a location, a local location as its path, a path's last
// name and a location's parent folder.

const kScheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
/** A path that starts with a Windows drive letter. */
export const kDrive = /^[A-Za-z]:/;

export function toLocation(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "local:///";
  if (kScheme.test(trimmed)) return trimmed;
  if (trimmed.startsWith("\\\\")) return `local://${trimmed.replace(/\\/g, "/")}`;
  const slashed = trimmed.replace(/\\/g, "/");
  if (kDrive.test(slashed)) return `local:///${slashed}`;
  if (slashed.startsWith("/")) return `local://${slashed}`;
  return `local:///${slashed}`;
}

export function toPath(location: string): string {
  if (!location.startsWith("local://")) return location;
  let rest = location.slice("local://".length);
  if (/^\/[A-Za-z]:\//.test(rest)) rest = rest.slice(1);
  return rest === "" ? "/" : rest;
}

export function baseName(path: string): string {
  const bare = path.replace(/[\\/]+$/, "");
  if (bare === "" || bare === "local:") return "/";
  const parts = bare.split(/[\\/]/);
  return parts[parts.length - 1] || "/";
}

export function parentOf(location: string): string {
  if (location.startsWith("catalog://")) {
    const segments = location.slice("catalog://".length).split("/").filter(Boolean);
    if (segments.length <= 1) return `catalog://${segments[0] ?? ""}/`;
    return `catalog://${segments.slice(0, -1).join("/")}/`;
  }
  const path = toPath(location).replace(/\/+$/, "");
  const cut = path.lastIndexOf("/");
  const before = cut >= 0 ? path.slice(0, cut) : "";
  if (/^[A-Za-z]:$/.test(before)) return `local:///${before}/`;
  if (before === "") {
    if (/^[A-Za-z]:/.test(path)) return `local:///${path.slice(0, 2)}/`;
    return "local:///";
  }
  return toLocation(before);
}
