// The commander's dialogs that run one request: the primary action (Enter too) runs it with the
// buttons disabled meanwhile, the dialog closes once it succeeded and shows its failure in place
// otherwise. The confirm button is "dialog-confirm" in all of them.
import type { ComponentProps } from "react";
import { FormDialog } from "../../components/FormDialog";
import { useBusyAction } from "../../components/useBusyAction";

export type RunDialogProps = {
  /** The request; a failure it throws (a refused name too) is shown in the dialog. */
  onRun: () => Promise<void>;
} & Omit<ComponentProps<typeof FormDialog>, "busy" | "error" | "onSubmit" | "submitTestId">;

export function RunDialog({ onRun, onClose, ...form }: RunDialogProps) {
  const { busy, error, run } = useBusyAction();
  const submit = async () => {
    if (await run(onRun)) onClose();
  };
  return (
    <FormDialog
      {...form}
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
      submitTestId="dialog-confirm"
    />
  );
}
