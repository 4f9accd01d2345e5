import { act, Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { I18nProvider } from "../i18n/I18nProvider";
import { ErrorBoundary } from "./ErrorBoundary";
import { moduleView, type ModuleViewProps } from "./views";

// The notes view's script: missing (a page whose service has gone) until `state.missing` is off.
const state = vi.hoisted(() => ({ missing: true, fetches: 0 }));
vi.mock("../views/notes/WendolaryView", () => {
  state.fetches += 1;
  if (state.missing) throw new TypeError("Failed to fetch dynamically imported module");
  return { default: () => <div data-testid="notes-view" /> };
});

const dom = mountedRoot();
const props: ModuleViewProps = {
  moduleId: "wendolary",
  onHome: () => {},
  showToast: () => {},
  phone: false,
  popout: false,
};
const draw = () =>
  act(() => {
    const View = moduleView("wendolary");
    dom.root.render(
      <I18nProvider initialLang="en">
        <ErrorBoundary scope="module" moduleId="wendolary">
          <Suspense fallback={null}>
            <View {...props} />
          </Suspense>
        </ErrorBoundary>
      </I18nProvider>,
    );
  });

describe("a module view whose script could not be fetched", () => {
  it("is fetched again by the boundary's Retry and shows once its script arrives", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    draw();
    await vi.waitFor(() => expect(dom.container.textContent).toContain("A modul hibába ütközött (wendolary)"));
    state.missing = false;
    const retry = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Újrapróbálás")!;
    await act(async () => retry.click());
    await vi.waitFor(() => expect(dom.container.querySelector("[data-testid=notes-view]")).not.toBeNull());
    expect(state.fetches).toBe(2);
  });
});
