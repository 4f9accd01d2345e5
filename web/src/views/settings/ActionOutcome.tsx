// What the settings tabs' last action answered: its line when it succeeded, its failure (read out
// to screen readers) when it did not.
export function ActionOutcome({
  message,
  error,
  messageTestId,
  errorTestId,
  messageClassName,
}: {
  message: string | null;
  error: string | null;
  messageTestId?: string;
  errorTestId?: string;
  messageClassName?: string;
}) {
  return (
    <>
      {message && (
        <p className={messageClassName} data-testid={messageTestId}>
          {message}
        </p>
      )}
      {error && (
        <p className="settings-error" role="alert" data-testid={errorTestId}>
          {error}
        </p>
      )}
    </>
  );
}
