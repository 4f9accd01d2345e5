import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Workspace } from "../../shell/workspaces";
import { WorkspacesTab, type WorkspacesTabProps } from "./WorkspacesTab";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { typeInto } from "../../helpers/user-input.test-support";

const dom = mountedRoot();

const kHome = { id: "home", name: "Home" } as Workspace;
const kWork = { id: "work", name: "Work" } as Workspace;

function propsOf(change: Partial<WorkspacesTabProps> = {}): WorkspacesTabProps {
  return {
    workspaces: [kHome, kWork],
    activeWorkspaceId: "home",
    onCreateWorkspace: vi.fn(),
    onUpdateActiveWorkspace: vi.fn(),
    onSelectWorkspace: vi.fn(),
    onDeleteWorkspace: vi.fn(async () => undefined),
    onUpdateWorkspace: vi.fn(async () => undefined),
    ...change,
  };
}

const render = (props: WorkspacesTabProps) => renderInLanguage(dom, "en", <WorkspacesTab {...props} />);

/** The card's buttons as "test id: text". */
const cardButtons = (id: string) =>
  [...dom.container.querySelectorAll(`[data-testid=settings-ws-${id}] > button`)].map(
    (button) => `${button.getAttribute("data-testid")}: ${button.textContent}`,
  );
const press = (testId: string) =>
  act(async () => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${testId}]`)!.click());

describe("the workspaces tab's cards", () => {
  it("offer edit and delete on the active one, and switching only on the others", async () => {
    await render(propsOf());
    expect(cardButtons("home")).toEqual(["settings-ws-edit-home: Edit", "settings-ws-delete-home: Delete"]);
    expect(cardButtons("work")).toEqual([
      "settings-ws-edit-work: Edit",
      "settings-ws-switch-work: Switch",
      "settings-ws-delete-work: Delete",
    ]);
  });

  it("names the service's default workspace in the page's language", async () => {
    const builtIn = {
      id: "default",
      name: "Alapértelmezett munkaterület",
      description: "Helyi fájlkezelő munkaterület (id.quendrial.app modell)",
    } as Workspace;
    await render(propsOf({ workspaces: [builtIn, kWork], activeWorkspaceId: "default" }));
    const card = dom.container.querySelector("[data-testid=settings-ws-default]")!;
    expect(card.querySelector("strong")!.textContent).toBe("Default workspace");
    expect(card.querySelector("p")!.textContent).toBe("Local file manager workspace (id.quendrial.app model)");
  });

  it.each([
    [
      "without a way to save a card there is no edit",
      { onUpdateWorkspace: undefined },
      ["settings-ws-switch-work: Switch", "settings-ws-delete-work: Delete"],
    ],
    [
      "the last workspace cannot be deleted",
      { workspaces: [kWork] },
      ["settings-ws-edit-work: Edit", "settings-ws-switch-work: Switch"],
    ],
  ])("%s", async (_case, change, buttons) => {
    await render(propsOf(change));
    expect(cardButtons("work")).toEqual(buttons);
  });

  it("switches to, deletes and opens the editor of the card pressed", async () => {
    const props = propsOf();
    await render(props);
    await press("settings-ws-switch-work");
    expect(props.onSelectWorkspace).toHaveBeenCalledWith(kWork);
    await press("settings-ws-delete-work");
    expect(props.onDeleteWorkspace).toHaveBeenCalledWith(kWork);

    await press("settings-ws-edit-work");
    expect(
      dom.container.querySelector("[data-testid=settings-ws-work] [data-testid=settings-ws-editor]"),
    ).not.toBeNull();
    await press("settings-ws-edit-work");
    expect(dom.container.querySelector("[data-testid=settings-ws-editor]")).toBeNull();
  });
});

// A create or a card save that failed (the frame has toasted why) keeps what the user typed for
// another try; one that worked clears the name field or closes the editor.
describe("the workspaces tab after a save", () => {
  const nameField = () => dom.container.querySelector<HTMLInputElement>("[data-testid=settings-ws-name]")!;
  const editorOpen = () => dom.container.querySelector("[data-testid=settings-ws-editor]") !== null;
  it.each([
    ["failed", false, "Review desk", true],
    ["worked", true, "", false],
  ])("that %s", async (_case, made, nameLeft, editorLeft) => {
    const saved = vi.fn(async () => made);
    await render(propsOf({ onCreateWorkspace: saved, onUpdateWorkspace: saved }));
    act(() => typeInto(nameField(), "Review desk"));
    await press("settings-ws-save-current");
    expect(saved).toHaveBeenCalledWith("Review desk");
    // the tab's buttons come back once the create has answered
    const edit = dom.container.querySelector<HTMLButtonElement>("[data-testid=settings-ws-edit-work]")!;
    await vi.waitFor(() => expect(edit.disabled).toBe(false));
    expect(nameField().value).toBe(nameLeft);

    await press("settings-ws-edit-work");
    await press("ws-edit-save");
    expect(saved).toHaveBeenLastCalledWith(kWork, expect.objectContaining({ name: "Work" }));
    expect(editorOpen()).toBe(editorLeft);
  });
});

describe("the new workspace's name field", () => {
  it("saves the current state under the typed name on Enter; a blank name saves nothing", async () => {
    const create = vi.fn(async () => true);
    await render(propsOf({ onCreateWorkspace: create }));
    const field = dom.container.querySelector<HTMLInputElement>("[data-testid=settings-ws-name]")!;
    await act(async () => field.form!.requestSubmit());
    expect(create).not.toHaveBeenCalled();
    act(() => typeInto(field, "  Night shift "));
    await act(async () => field.form!.requestSubmit());
    expect(create).toHaveBeenCalledWith("Night shift");
    await vi.waitFor(() => expect(field.value).toBe(""));
  });
});
