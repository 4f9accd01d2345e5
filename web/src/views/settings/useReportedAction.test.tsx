import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { useReportedAction } from "./useReportedAction";

const dom = mountedRoot();

/** Two buttons running the given actions, and the lines the hook keeps. */
function Panel({
  first,
  second,
  describe,
}: {
  first: () => Promise<string | null | void>;
  second: () => Promise<string | null | void>;
  describe?: (failure: unknown) => string;
}) {
  const action = useReportedAction(describe);
  return (
    <div>
      <button data-testid="first" onClick={() => void action.run(first)} />
      <button data-testid="second" onClick={() => void action.run(second)} />
      <p data-testid="busy">{String(action.busy)}</p>
      <p data-testid="message">{action.message ?? ""}</p>
      <p data-testid="error">{action.error ?? ""}</p>
    </div>
  );
}

const text = (id: string) => dom.container.querySelector(`[data-testid=${id}]`)!.textContent;
const click = (id: string) =>
  act(async () => {
    dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!.click();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

describe("useReportedAction", () => {
  it("shows what a success says, and a later failure replaces it with the failure's text", async () => {
    act(() =>
      dom.root.render(
        <Panel
          first={async () => "Elmentve."}
          second={() => Promise.reject(new Error("A szolgáltatás nem válaszol."))}
        />,
      ),
    );
    await click("first");
    expect([text("busy"), text("message"), text("error")]).toEqual(["false", "Elmentve.", ""]);
    await click("second");
    expect([text("busy"), text("message"), text("error")]).toEqual(["false", "", "A szolgáltatás nem válaszol."]);
  });

  it("clears the last line when an action starts; one that says nothing leaves it empty", async () => {
    act(() => dom.root.render(<Panel first={async () => "Kész."} second={async () => undefined} />));
    await click("first");
    await click("second");
    expect([text("message"), text("error")]).toEqual(["", ""]);
  });

  it("describes a failure with the given wording", async () => {
    act(() =>
      dom.root.render(
        <Panel
          first={() => Promise.reject({ code: "decrypt" })}
          second={async () => null}
          describe={(failure) => `leírva: ${(failure as { code: string }).code}`}
        />,
      ),
    );
    await click("first");
    expect(text("error")).toBe("leírva: decrypt");
  });
});
