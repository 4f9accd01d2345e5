// The stop buttons of a process or a running application: stop (graceful, at once) and HARD
// (force, after the confirmation). The button of the termination under way is marked busy.
import { useI18n } from "../../i18n/I18nProvider";

/** The termination under way: the application's name and the mode. */
export type Terminating = { name: string; mode: "graceful" | "force" } | null;

export interface StopButtonsProps {
  name: string;
  pids: number[];
  terminating: Terminating;
  terminate: (name: string, pids: number[], mode: "graceful" | "force") => Promise<void>;
  /** Asks to confirm a hard stop. */
  onHardKill: (target: { name: string; pids: number[] }) => void;
  hardTestId?: string;
}

export function StopButtons({ name, pids, terminating, terminate, onHardKill, hardTestId }: StopButtonsProps) {
  const { tr } = useI18n();
  const busy = (mode: "graceful" | "force") => terminating?.name === name && terminating.mode === mode;
  const className = (mode: "graceful" | "force", base: string) => (busy(mode) ? `${base} busy` : base);
  return (
    <>
      <button
        className={className("graceful", "mon-chip")}
        data-testid="monitor-stop"
        disabled={terminating?.name === name}
        aria-busy={busy("graceful")}
        onClick={() => void terminate(name, pids, "graceful")}
      >
        {tr("Leállítás", "Stop")}
      </button>
      <button
        className={className("force", "mon-chip danger")}
        data-testid={hardTestId ?? "monitor-hard"}
        disabled={terminating?.name === name}
        aria-busy={busy("force")}
        onClick={() => onHardKill({ name, pids })}
      >
        HARD
      </button>
    </>
  );
}
