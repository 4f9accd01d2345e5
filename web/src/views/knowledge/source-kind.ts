// The words of a document's source kind: a module's documents are named by the module's pass
// name ("Wendolary"), the other kinds ("local_file", "contract") by their words.
import { stateText } from "../../helpers/state-names";
import { REGISTRY } from "../../shell/registry";

export function sourceKindText(kind: string, tr: (hu: string, en: string) => string): string {
  return REGISTRY.find((row) => row.id === kind)?.passName ?? stateText(kind, tr);
}
