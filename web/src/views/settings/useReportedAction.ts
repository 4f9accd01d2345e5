// The busy flag, the last line said and the failure of the settings tabs' actions: starting one
// clears both lines, the line an action answers with is shown when it succeeds, and a failure is
// described for the user (by `describe`, else by its own text).
import { useCallback, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../components/error-text";
import { useBusyAction } from "../../components/useBusyAction";

export interface ReportedAction {
  busy: boolean;
  message: string | null;
  error: string | null;
  setMessage: Dispatch<SetStateAction<string | null>>;
  setError: (error: string | null) => void;
  /** Runs `work`; resolves true when it succeeded, false when it failed or another one runs. */
  run: (work: () => Promise<string | null | void>) => Promise<boolean>;
}

export function useReportedAction(describe: (failure: unknown) => string = errorText): ReportedAction {
  const { busy, error, setError, run: runBusy } = useBusyAction();
  const [message, setMessage] = useState<string | null>(null);
  const run = useCallback(
    (work: () => Promise<string | null | void>) => {
      if (!busy) setMessage(null);
      return runBusy(async () => {
        let said: string | null | void;
        try {
          said = await work();
        } catch (failure) {
          throw new Error(describe(failure), { cause: failure });
        }
        if (typeof said === "string") setMessage(said);
      });
    },
    [busy, runBusy, describe],
  );
  return { busy, message, error, setMessage, setError, run };
}
