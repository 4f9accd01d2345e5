import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, chooseFiles, mountInEnglish } from "../../helpers/view-events.test-support";

vi.mock("../../shell/api", () => ({ api: {}, hasRoute: () => true }));

const { TemplatesTab } = await import("./TemplatesTab");
const dom = mountedRoot({ clearStorage: true });

const csvFile = (read: () => Promise<string>) => {
  const file = new File([""], "list.csv", { type: "text/csv" });
  file.text = read;
  return file;
};

describe("a bulk list read from a file", () => {
  it("fills the list, and tells a file that cannot be read without touching the list", async () => {
    const notices: [string, boolean | undefined][] = [];
    await mountInEnglish(
      dom,
      <TemplatesTab templates={[]} reload={() => {}} notify={(text, error) => notices.push([text, error])} />,
    );
    const input = byTestId<HTMLInputElement>(dom.container, "es-csv-file");
    const list = () => byTestId<HTMLTextAreaElement>(dom.container, "es-csv").value;
    await chooseFiles(input, [csvFile(async () => "name,email\nAnna,anna@example.com\n")]);
    expect(list()).toBe("name,email\nAnna,anna@example.com\n");
    await chooseFiles(input, [csvFile(() => Promise.reject(new Error("The file was removed")))]);
    expect(notices).toEqual([["The file was removed", true]]);
    expect(list()).toBe("name,email\nAnna,anna@example.com\n");
  });
});
