import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { SubmitForm } from "./SubmitForm";

const dom = mountedRoot();

describe("SubmitForm", () => {
  it("hands the submission to its owner and keeps the browser from sending the page", () => {
    let submitted = 0;
    act(() =>
      dom.root.render(
        <SubmitForm testId="form" onSubmit={() => submitted++}>
          <button type="submit">Go</button>
        </SubmitForm>,
      ),
    );
    const form = dom.container.querySelector<HTMLFormElement>("[data-testid=form]")!;
    const event = new Event("submit", { bubbles: true, cancelable: true });
    act(() => {
      form.dispatchEvent(event);
    });
    expect(submitted).toBe(1);
    expect(event.defaultPrevented).toBe(true);
  });
});
