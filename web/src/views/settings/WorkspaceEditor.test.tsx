import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Workspace } from "../../shell/workspaces";
import { shownLocation, WorkspaceEditor } from "./WorkspaceEditor";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { enterValue } from "../../helpers/user-input.test-support";

const dom = mountedRoot();
const byTestId = <T extends Element>(testId: string) => dom.container.querySelector<T>(`[data-testid=${testId}]`)!;

function enter(element: HTMLInputElement | HTMLSelectElement, value: string) {
  act(() => enterValue(element, value));
}
const press = (testId: string) => act(async () => byTestId<HTMLButtonElement>(testId).click());

async function renderEditor() {
  const onSave = vi.fn();
  await renderInLanguage(
    dom,
    "en",
    <WorkspaceEditor workspace={{ id: "w", name: "Team" } as Workspace} onSave={onSave} onCancel={() => undefined} />,
  );
  return onSave;
}

describe("the workspace editor's add rows", () => {
  it("add a member from the typed fields and empty them again; a blank label adds nobody", async () => {
    const onSave = await renderEditor();
    await press("ws-member-add");
    expect(dom.container.querySelectorAll("[data-testid=ws-edit-member]")).toHaveLength(0);

    enter(byTestId("ws-member-label"), " Ada ");
    enter(byTestId("ws-member-email"), "ada@example.org");
    enter(byTestId("ws-member-role"), "admin");
    await press("ws-member-add");
    expect(byTestId("ws-edit-member").textContent).toContain("Ada ada@example.org admin");
    expect(byTestId<HTMLInputElement>("ws-member-label").value).toBe("");
    expect(byTestId<HTMLInputElement>("ws-member-email").value).toBe("");
    expect(byTestId<HTMLSelectElement>("ws-member-role").value).toBe("restricted_app");

    await press("ws-edit-save");
    expect(onSave.mock.calls[0][0].members).toEqual([
      expect.objectContaining({ label: "Ada", email: "ada@example.org", role: "admin", can_export: true }),
    ]);
  });

  it("add a protected data source of the chosen kind, its address defaulting to the vault's", async () => {
    const onSave = await renderEditor();
    const row = byTestId("ws-source-name").parentElement!;
    enter(byTestId("ws-source-name"), "Ledger");
    enter(row.querySelector("select")!, "sqlite");
    await press("ws-source-add");
    expect(byTestId("ws-edit-source").textContent).toContain("Ledger sqlite vault://sqlite");
    expect(byTestId<HTMLInputElement>("ws-source-name").value).toBe("");
    expect(row.querySelector("select")!.value).toBe("learning_db");

    await press("ws-edit-save");
    expect(onSave.mock.calls[0][0].data_sources).toEqual([
      expect.objectContaining({ name: "Ledger", kind: "sqlite", uri_or_dsn: "vault://sqlite" }),
    ]);
  });
});

describe("a data source's shown location", () => {
  it.each([
    ["postgres://ada:s3cr3t@db.example.org:5432/ledger", "postgres://ada:•••@db.example.org:5432/ledger"],
    ["postgresql://:only-pass@db/x", "postgresql://:•••@db/x"],
    ["host=db user=ada password=s3cr3t dbname=ledger", "host=db user=ada password=••• dbname=ledger"],
    ["Server=db;Database=x;User Id=ada;Pwd=s3cr3t;", "Server=db;Database=x;User Id=ada;Pwd=•••;"],
    ["host=db password='a b c' dbname=x", "host=db password=••• dbname=x"],
    ["https://api.example.org/v1?key=1&password=s3cr3t&x=2", "https://api.example.org/v1?key=1&password=•••&x=2"],
    ["vault://brand-assets-kb", "vault://brand-assets-kb"],
    ["/home/ada/data/ledger.db", "/home/ada/data/ledger.db"],
    ["https://ada@example.org/x", "https://ada@example.org/x"],
  ])("%s shows as %s", (uri, shown) => {
    expect(shownLocation(uri)).toBe(shown);
  });

  it("the list hides a stored source's password and saves the source unchanged", async () => {
    const onSave = vi.fn();
    const source = {
      id: "ds-1",
      name: "Ledger",
      kind: "postgres",
      uri_or_dsn: "postgres://ada:s3cr3t@db/ledger",
      description: "",
      protection: {},
    };
    await renderInLanguage(
      dom,
      "en",
      <WorkspaceEditor
        workspace={{ id: "w", name: "Team", data_sources: [source] } as unknown as Workspace}
        onSave={onSave}
        onCancel={() => undefined}
      />,
    );
    expect(byTestId("ws-edit-source").textContent).toContain("postgres://ada:•••@db/ledger");
    expect(dom.container.textContent).not.toContain("s3cr3t");
    await press("ws-edit-save");
    expect(onSave.mock.calls[0][0].data_sources[0].uri_or_dsn).toBe("postgres://ada:s3cr3t@db/ledger");
  });
});
