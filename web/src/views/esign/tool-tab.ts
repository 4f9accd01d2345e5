// What the tools panel hands each of its tabs: a reload of the store and a notice line, and the
// error notice a tab tells a failure with.
import { errorText } from "../../components/error-text";

/** Shows a notice; `error` marks it as a failure. */
export type Notify = (text: string, error?: boolean) => void;

export interface ToolTabProps {
  /** Reloads the store; answers its promise when the view gives one, for an action to wait on. */
  reload: () => unknown;
  notify: Notify;
}

/** Tells a failure as an error notice with its text. */
export function failureNotice(notify: Notify): (failure: unknown) => void {
  return (failure) => notify(errorText(failure), true);
}
