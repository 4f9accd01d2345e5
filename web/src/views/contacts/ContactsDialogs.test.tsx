import { act, type ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { chooseFiles, typeText, choose, settle } from "../../helpers/view-events.test-support";
import type { DuplicateCluster } from "./contact-rules";
import { sampleCompany, sampleDirectory, samplePerson } from "./test-fixtures";
import { typeInto } from "../../helpers/user-input.test-support";

// The service: each route records what it was sent; the import and the duplicate list answer
// what the test sets, or fail with its message.
const sent: Array<[string, unknown]> = [];
let importAnswer: unknown = null;
let clustersAfterMerge: DuplicateCluster[] = [];
let heldMerges: Array<(refusal?: Error) => void> | null = null;
vi.mock("../../shell/api", () => ({
  api: {
    contactsImport: async (options: { body: unknown }) => {
      sent.push(["import", options.body]);
      if (importAnswer instanceof Error) throw importAnswer;
      return importAnswer;
    },
    contactsMerge: async (options: { body: unknown }) => {
      sent.push(["merge", options.body]);
      // While held, each merge waits for the test to answer it (an error refuses it).
      if (heldMerges)
        await new Promise<void>((resolve, reject) => heldMerges!.push((e) => (e ? reject(e) : resolve())));
      return {};
    },
    contactsDuplicates: async () => clustersAfterMerge,
  },
}));

const { ImportExportDialog, DuplicatesDialog, QrDialog } = await import("./ContactsDialogs");
const { MergeDialog } = await import("./SelectionBar");
const { AgentClassifyDialog } = await import("./AgentClassifyDialog");
const dom = mountedRoot();
const showToast = vi.fn();
const onDone = vi.fn();
const onClose = vi.fn();

const kDirectory = sampleDirectory(
  [
    samplePerson({ id: "p1", name: "Anna", source: "manual" }),
    samplePerson({ id: "p2", name: "Anna K.", source: "vcard" }),
    samplePerson({ id: "p3", name: "Bence", source: "csv" }),
    samplePerson({ id: "p4", name: "Old", merged_into_id: "p1" }),
  ],
  [sampleCompany({ id: "c1", name: "Acme" })],
);

const byTestId = <T extends Element>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const click = async (element: Element) => {
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
};
const draw = (tree: ReactNode) => renderInLanguage(dom, "en", tree);

beforeEach(() => {
  sent.length = 0;
  importAnswer = null;
  clustersAfterMerge = [];
  heldMerges = null;
  showToast.mockReset();
  onDone.mockReset();
  onClose.mockReset();
});

describe("the import dialogue", () => {
  const open = () =>
    draw(<ImportExportDialog directory={kDirectory} onClose={onClose} onDone={onDone} showToast={showToast} />);

  it("sends nothing when the text holds no contact", async () => {
    await open();
    await typeText(byTestId<HTMLTextAreaElement>("contacts-import-text")!, "name,email\n");
    await click(byTestId("contacts-import-run")!);
    expect(sent).toEqual([]);
    expect(showToast).toHaveBeenCalledWith("No valid contacts found in input.");
  });

  it("loads a chosen file's text, and tells a file that cannot be read while keeping the text at hand", async () => {
    await open();
    const input = byTestId<HTMLInputElement>("contacts-import-file")!;
    await chooseFiles(input, [{ text: async () => "name\nAnna" }]);
    expect(byTestId<HTMLTextAreaElement>("contacts-import-text")!.value).toBe("name\nAnna");
    await chooseFiles(input, [
      { text: () => Promise.reject(new DOMException("The requested file could not be read", "NotReadableError")) },
    ]);
    expect(showToast).toHaveBeenCalledWith("The requested file could not be read");
    expect(byTestId<HTMLTextAreaElement>("contacts-import-text")!.value).toBe("name\nAnna");
  });

  it("imports a CSV, reports the counts and closes", async () => {
    importAnswer = { people_created: 1, companies_created: 1, people_updated: 2, companies_updated: 1 };
    await open();
    await typeText(
      byTestId<HTMLTextAreaElement>("contacts-import-text")!,
      "kind;name;email\nperson;Anna;anna@example.org\ncompany;Acme;info@acme.example",
    );
    await click(byTestId("contacts-import-run")!);
    const body = sent[0][1] as { people: Array<{ name: string }>; companies: Array<{ name: string }> };
    expect(body.people.map((p) => p.name)).toEqual(["Anna"]);
    expect(body.companies.map((c) => c.name)).toEqual(["Acme"]);
    expect(showToast).toHaveBeenCalledWith("Import done: 1 new people, 1 new companies, 3 updated.");
    expect(onDone).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });

  it("names the rows the service could not save", async () => {
    importAnswer = { people_created: 1, companies_created: 0, people_updated: 0, companies_updated: 0, failed: 2 };
    await open();
    await typeText(
      byTestId<HTMLTextAreaElement>("contacts-import-text")!,
      "kind;name\nperson;Anna\nperson;Béla\nperson;Cili",
    );
    await click(byTestId("contacts-import-run")!);
    expect(showToast).toHaveBeenCalledWith(
      "Import done: 1 new people, 0 new companies, 0 updated. 2 rows could not be saved.",
    );
  });

  it("keeps the dialogue and shows the error when the import fails", async () => {
    importAnswer = new Error("database is locked");
    await open();
    await typeText(byTestId<HTMLTextAreaElement>("contacts-import-text")!, "BEGIN:VCARD\nFN:Anna\nEND:VCARD");
    await click(byTestId("contacts-import-run")!);
    expect(showToast).toHaveBeenCalledWith("database is locked");
    expect(onClose).not.toHaveBeenCalled();
    expect(onDone).not.toHaveBeenCalled();
  });
});

describe("the duplicate detector", () => {
  const item = (id: string, name: string, source: string) =>
    ({ id, name, email: "info@acme.example", source }) as DuplicateCluster["items"][number];
  const cluster: DuplicateCluster = {
    entity_kind: "company",
    match_reason: "email",
    match_value: "info@acme.example",
    items: [item("c1", "Acme", "manual"), item("c2", "ACME Kft.", "csv"), item("c3", "Acme Ltd", "vcard")],
  };

  it("merges a cluster into its first item and shows the clusters left", async () => {
    await draw(<DuplicatesDialog initial={[cluster]} onClose={onClose} onMerged={onDone} showToast={showToast} />);
    expect(byTestId("contacts-cluster")!.textContent).toContain("company email: info@acme.example");
    await click(byTestId("contacts-cluster-merge")!);
    expect(sent).toEqual([["merge", { entity_kind: "company", target_id: "c1", source_ids: ["c2", "c3"] }]]);
    expect(showToast).toHaveBeenCalledWith("Duplicates merged.");
    expect(onDone).toHaveBeenCalled();
    expect(byTestId("contacts-cluster")).toBeNull();
    expect(document.body.textContent).toContain("No duplicate contacts detected.");
  });

  it("keeps a cluster's merge disabled until its own answer is in while another cluster merges", async () => {
    const other: DuplicateCluster = { ...cluster, entity_kind: "person", match_value: "anna@x.example" };
    heldMerges = [];
    clustersAfterMerge = [other];
    await draw(
      <DuplicatesDialog initial={[cluster, other]} onClose={onClose} onMerged={onDone} showToast={showToast} />,
    );
    const [first, second] = [...document.querySelectorAll<HTMLButtonElement>("[data-testid=contacts-cluster-merge]")];
    await click(first);
    await click(second);
    expect(first.disabled && second.disabled).toBe(true);
    await act(async () => heldMerges![1](new Error("database is locked")));
    await settle();
    expect(showToast).toHaveBeenCalledWith("database is locked");
    expect(second.disabled).toBe(false);
    expect(first.disabled).toBe(true);
    await click(first);
    expect(sent).toHaveLength(2);
    await act(async () => heldMerges![0]());
    await settle();
    expect(showToast).toHaveBeenCalledWith("Duplicates merged.");
    expect(byTestId("contacts-cluster")!.textContent).toContain("anna@x.example");
    expect(byTestId<HTMLButtonElement>("contacts-cluster-merge")!.disabled).toBe(false);
  });

  it("offers no merge for a cluster of one", async () => {
    await draw(
      <DuplicatesDialog
        initial={[{ ...cluster, items: cluster.items.slice(0, 1) }]}
        onClose={onClose}
        onMerged={onDone}
        showToast={showToast}
      />,
    );
    expect(byTestId<HTMLButtonElement>("contacts-cluster-merge")!.disabled).toBe(true);
  });
});

describe("the merge dialogue", () => {
  it("takes the first id as the primary profile and drops a newly chosen primary from the sources", async () => {
    const onMerged = vi.fn();
    await draw(
      <MergeDialog
        kind="person"
        ids={["p1", "p2"]}
        directory={kDirectory}
        onClose={onClose}
        onMerged={onMerged}
        showToast={showToast}
      />,
    );
    const target = byTestId<HTMLSelectElement>("merge-target")!;
    // merged profiles are no candidates
    expect(Array.from(target.options, (option) => option.value)).toEqual(["p1", "p2", "p3"]);
    await choose(target, "p2");
    expect(byTestId<HTMLButtonElement>("merge-run")!.disabled).toBe(true);
    const ticks = Array.from(document.querySelectorAll<HTMLLabelElement>(".ct-check"));
    const bence = ticks.find((label) => label.textContent?.startsWith("Bence"))!;
    await click(bence.querySelector("input")!);
    await click(byTestId("merge-run")!);
    expect(sent).toEqual([["merge", { entity_kind: "person", target_id: "p2", source_ids: ["p3"] }]]);
    expect(onMerged).toHaveBeenCalledWith({ kind: "person", id: "p2" });
  });
});

describe("the QR vCard dialogue", () => {
  it("codes the compact card, and shows the size error when the full card is too long", async () => {
    const person = samplePerson({ id: "p9", name: "Anna", email: "anna@example.org", notes: "x".repeat(400) });
    const long = { ...person, address: "y".repeat(300), website: `https://example.org/${"z".repeat(250)}` };
    await draw(<QrDialog person={long} onClose={onClose} showToast={showToast} />);
    expect(byTestId("contacts-qr")).not.toBeNull();
    expect(byTestId("contacts-qr-text")!.textContent).not.toContain("NOTE:");
    const compact = Array.from(document.querySelectorAll<HTMLLabelElement>(".ct-check")).find((label) =>
      label.textContent?.includes("Compact card"),
    )!;
    await click(compact.querySelector("input")!);
    expect(byTestId("contacts-qr")).toBeNull();
    expect(byTestId("contacts-qr-error")!.textContent).toMatch(
      /^QR payload too large \(\d+ bytes > Version 20 capacity\)$/,
    );
  });
});

describe("leaving a dialog with typed input", () => {
  const typeIn = (testId: string, text: string) => typeInto(byTestId<HTMLInputElement>(testId)!, text);
  const escape = () =>
    act(() => void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

  it.each([
    [
      "the import text",
      () => <ImportExportDialog directory={kDirectory} onClose={onClose} onDone={onDone} showToast={showToast} />,
      () => typeText(byTestId<HTMLTextAreaElement>("contacts-import-text")!, "name\nAnna"),
      'Unsaved changes in "Import and export". Close without saving?',
    ],
    [
      "an agent's tags",
      () => (
        <AgentClassifyDialog
          agent={{
            id: "a1",
            name: "Helper",
            provider: "",
            kind: "",
            model_name: "",
            status: "",
            company_id: "",
            organization_ids: [],
            tags: [],
            groups: [],
            notes: "",
          }}
          companies={[]}
          onClose={onClose}
          onSaved={() => {}}
          showToast={showToast}
        />
      ),
      () => typeIn("agent-tags", "vip"),
      'Unsaved changes in "Helper". Close without saving?',
    ],
  ])("asks before Escape drops %s and keeps it on no", async (_, dialog, type, question) => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    try {
      await draw(dialog());
      await type();
      escape();
      expect(confirm).toHaveBeenCalledWith(question);
      expect(onClose).not.toHaveBeenCalled();
      confirm.mockReturnValue(true);
      escape();
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
