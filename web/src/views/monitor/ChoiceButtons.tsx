// The monitor's filter chips and tabs: the shared choice buttons with the monitor's chip class,
// the chosen one marked "active".
import { ChoiceButtons as SharedChoiceButtons, type ChoiceButtonsProps } from "../../components/ChoiceButtons";

export type { Choice } from "../../components/ChoiceButtons";

export function ChoiceButtons<T extends string>(props: Omit<ChoiceButtonsProps<T>, "chosenClass">) {
  return <SharedChoiceButtons className="mon-chip" chosenClass="active" {...props} />;
}
