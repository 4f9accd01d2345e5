// What the last action of a dialog or view came to: its failure as an announced warning, and the
// text of its progress or outcome; each shows only while there is one. The test ids are
// `<testIdPrefix>-error` and `<testIdPrefix>-status`.
export function StatusNotes({
  error,
  status,
  testIdPrefix,
}: {
  error: string | null;
  status: string | null;
  testIdPrefix: string;
}) {
  return (
    <>
      {error && (
        <p className="fc-warning" role="alert" data-testid={`${testIdPrefix}-error`}>
          {error}
        </p>
      )}
      {status && (
        <p className="fc-muted" data-testid={`${testIdPrefix}-status`}>
          {status}
        </p>
      )}
    </>
  );
}
