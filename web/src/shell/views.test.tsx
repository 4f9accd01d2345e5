import { act, type ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { I18nProvider } from "../i18n/I18nProvider";
import { loadModuleView, moduleView, type ModuleViewProps } from "./views";

const dom = mountedRoot();
const props = (moduleId: string): ModuleViewProps => ({
  moduleId,
  onHome: () => {},
  showToast: () => {},
  phone: false,
  popout: false,
});
const shown = () => dom.container.firstElementChild;
/** Draws a module's view in a synchronous render. */
const draw = (View: ComponentType<ModuleViewProps>, moduleId: string) =>
  act(() =>
    dom.root.render(
      <I18nProvider initialLang="en">
        <View {...props(moduleId)} />
      </I18nProvider>,
    ),
  );

describe("module views", () => {
  it("a view whose script has arrived draws in the first render, without suspending", async () => {
    await loadModuleView("arrived-module");
    const View = moduleView("arrived-module");
    // A view that suspended would leave nothing here until a later pass.
    draw(View, "arrived-module");
    expect(shown()?.getAttribute("data-testid")).toBe("module-not-built");
    expect(moduleView("arrived-module")).toBe(View);
  });

  it("before its script arrives the module's placeholder shows, then the view", async () => {
    const View = moduleView("wendolary-later");
    draw(View, "wendolary-later");
    expect(shown()?.className).toContain("skeleton");
    await vi.waitFor(() => expect(shown()?.getAttribute("data-testid")).toBe("module-not-built"), { timeout: 15_000 });
  });
});
