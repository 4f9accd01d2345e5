import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { SubmitForm } from "./SubmitForm";

const dom = mountedRoot();

describe("SubmitForm", () => {
  it("runs its action on submit and stops the browser from sending the form", () => {
    const onSubmit = vi.fn();
    act(() =>
      dom.root.render(
        <SubmitForm className="row" testId="form" onSubmit={onSubmit}>
          <input name="q" />
          <button type="submit">Go</button>
        </SubmitForm>,
      ),
    );
    const form = dom.container.querySelector<HTMLFormElement>("[data-testid=form]")!;
    expect(form.className).toBe("row");
    const event = new Event("submit", { bubbles: true, cancelable: true });
    act(() => void form.dispatchEvent(event));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
    // The submit button goes the same way.
    act(() => dom.container.querySelector("button")!.click());
    expect(onSubmit).toHaveBeenCalledTimes(2);
  });
});
