// What a list shows when reading it failed: the failure in its own words and a Retry button, in
// place of the list's empty state, which would tell the user there is nothing where the data
// could not be read.
import { useI18n } from "../i18n/I18nProvider";

export function ReadFailure({
  error,
  onRetry,
  testId = "read-failure",
}: {
  error: string;
  onRetry?: () => void;
  testId?: string;
}) {
  const { tr } = useI18n();
  return (
    <div className="fc-warning read-failure" role="alert" data-testid={testId}>
      <span>{error}</span>
      {onRetry && (
        <button type="button" data-testid={`${testId}-retry`} onClick={onRetry}>
          {tr("Újrapróbálás", "Retry")}
        </button>
      )}
    </div>
  );
}
