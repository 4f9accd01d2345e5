// Turns the records the service answers with (the JSON that `quendrial-service --print-records`
// writes) into TypeScript declarations: one interface per record, one string union per
// enumeration, one union per tagged union. A record is declared once, in the service's C++; the
// page reads the generated types instead of copying them by hand.

const kIdentifier = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const kShapeKinds = new Set([
  "string",
  "number",
  "boolean",
  "json",
  "optional",
  "array",
  "map",
  "record",
  "enum",
  "tagged",
]);
// Names the generated text itself uses; a record of that name would shadow them.
const kReservedNames = new Set(["Record", "Array", "FreeJson", "string", "number", "boolean"]);

/** Checks a shape's form; answers the problems found (empty when it is sound). */
export function shapeProblems(shape, where) {
  if (typeof shape !== "object" || shape === null || !kShapeKinds.has(shape.kind))
    return [`${where}: ${JSON.stringify(shape)} is not a type shape`];
  if (["optional", "array", "map"].includes(shape.kind)) return shapeProblems(shape.of, `${where}.of`);
  if (["record", "enum", "tagged"].includes(shape.kind) && !kIdentifier.test(shape.name ?? ""))
    return [`${where}: ${JSON.stringify(shape.name)} is not a type name`];
  return [];
}

/** Checks the list's form and that every name it uses is declared in it. */
export function validateRecords(records) {
  if (!Array.isArray(records)) return ["the record list is not a JSON array"];
  const problems = [];
  const kinds = new Map();
  for (const [index, schema] of records.entries()) {
    const name = schema?.name;
    if (typeof name !== "string" || !kIdentifier.test(name))
      problems.push(`record ${index}: name ${JSON.stringify(name)} is not a type name`);
    else if (kReservedNames.has(name)) problems.push(`record ${index}: "${name}" is a name the generated types use`);
    else if (kinds.has(name)) problems.push(`record ${index}: "${name}" is given twice`);
    else kinds.set(name, schema.kind);
  }
  const referenced = (shape, where) => {
    if (shape?.of) return referenced(shape.of, where);
    if (shape?.name && kinds.get(shape.name) !== shape.kind)
      problems.push(`${where}: ${shape.kind} "${shape.name}" is not in the list`);
  };
  for (const schema of records) {
    const where = `"${schema?.name}"`;
    if (schema?.kind === "record") {
      if (!Array.isArray(schema.fields)) problems.push(`${where}: "fields" is not an array`);
      for (const field of schema.fields ?? []) {
        const at = `${where}.${field?.name}`;
        if (typeof field?.name !== "string") problems.push(`${where}: a field has no name`);
        const found = shapeProblems(field?.type, at);
        problems.push(...found);
        if (found.length === 0) referenced(field.type, at);
      }
    } else if (schema?.kind === "enum") {
      if (!Array.isArray(schema.values) || schema.values.some((value) => typeof value !== "string"))
        problems.push(`${where}: "values" is not a list of texts`);
    } else if (schema?.kind === "tagged") {
      if (typeof schema.tag_key !== "string") problems.push(`${where}: "tag_key" is not a text`);
      for (const alternative of schema.alternatives ?? [])
        if (kinds.get(alternative?.record) !== "record")
          problems.push(`${where}: alternative ${JSON.stringify(alternative?.record)} is not a record of the list`);
    } else {
      problems.push(`${where}: kind ${JSON.stringify(schema?.kind)} is not record, enum or tagged`);
    }
  }
  return problems;
}

/** The TypeScript type of a shape; `prefix` qualifies the declared names ("Records."). */
export function typeText(shape, prefix = "") {
  switch (shape.kind) {
    case "string":
    case "number":
    case "boolean":
      return shape.kind;
    case "json":
      return `${prefix}FreeJson`;
    case "optional":
      return `${typeText(shape.of, prefix)} | null`;
    case "array": {
      const element = typeText(shape.of, prefix);
      return /[|&]/.test(element) ? `Array<${element}>` : `${element}[]`;
    }
    case "map":
      return `Record<string, ${typeText(shape.of, prefix)}>`;
    default:
      return `${prefix}${shape.name}`;
  }
}

const keyText = (key) => (kIdentifier.test(key) ? key : JSON.stringify(key));

function declaration(schema) {
  if (schema.kind === "enum")
    return `export type ${schema.name} = ${schema.values.map((value) => JSON.stringify(value)).join(" | ") || "never"};`;
  if (schema.kind === "tagged") {
    const tag = keyText(schema.tag_key);
    const alternatives = schema.alternatives.map(
      (alternative) => `({ ${tag}: ${JSON.stringify(alternative.tag)} } & ${alternative.record})`,
    );
    return `export type ${schema.name} = ${alternatives.join(" | ") || "never"};`;
  }
  const fields = schema.fields.map(
    (field) => `  ${keyText(field.name)}${field.omitted_when_absent ? "?" : ""}: ${typeText(field.type)};`,
  );
  return [`export interface ${schema.name} {`, ...fields, "}"].join("\n");
}

/** The generated module's text. */
export function renderRecordsModule(records) {
  const problems = validateRecords(records);
  if (problems.length > 0) throw new Error(`invalid record list:\n  ${problems.join("\n  ")}`);
  const sorted = [...records].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return [
    "// Records the service answers with: generated by scripts/generate-api.mjs from",
    "// `quendrial-service --print-records`; do not edit.",
    "",
    "/** Free-form JSON a record carries as it is (settings, payloads, metadata): read where it is used. */",
    "// eslint-disable-next-line @typescript-eslint/no-explicit-any",
    "export type FreeJson = any;",
    "",
    sorted.map(declaration).join("\n\n"),
    "",
  ].join("\n");
}
