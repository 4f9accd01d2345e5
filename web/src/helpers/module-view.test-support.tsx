// For component tests: a module view drawn on the test's root in a language, with every frame
// prop the test does not name set to do nothing, and a wait that lets the view's pending requests
// and their state changes land. Never part of the page.
import { act, type ComponentType } from "react";
import { renderInLanguage } from "../i18n/in-language.test-support";
import type { ModuleViewProps } from "../shell/views";
import type { MountedRoot } from "./mounted-root.test-support";
import { viewProps } from "./view-props.test-support";

/** Lets the promises already under way settle (answers of mocked requests, their renders). */
export function settle(rounds = 10): Promise<void> {
  return act(async () => {
    for (let i = 0; i < rounds; i += 1) await Promise.resolve();
  });
}

export async function drawModuleView(
  dom: MountedRoot,
  View: ComponentType<ModuleViewProps>,
  props: Partial<ModuleViewProps> & { moduleId: string },
  lang = "en",
): Promise<void> {
  await renderInLanguage(dom, lang, <View {...viewProps(props.moduleId, () => {}, props)} />);
  await settle();
}
