// For component tests: the props the frame gives a module's view, with the test's changes.
// Never part of the page.
import type { ModuleViewProps } from "../shell/views";

export function viewProps(
  moduleId: string,
  showToast: (text: string) => void,
  change: Partial<ModuleViewProps> = {},
): ModuleViewProps {
  return { moduleId, onHome: () => {}, showToast, phone: false, popout: false, ...change };
}
