// The hub's file location box (a share's file, a repository file) with its browse button beside
// it; the owner opens the picker and fills the box with the chosen file.
import { useI18n } from "../../i18n/I18nProvider";
import { PathInput } from "../../components/PathInput";

export function HubFileInput({
  testId,
  value,
  placeholder,
  onValue,
  onBrowse,
}: {
  testId: string;
  value: string;
  placeholder: string;
  onValue: (value: string) => void;
  onBrowse: () => void;
}) {
  const { tr } = useI18n();
  return (
    <PathInput
      testId={testId}
      className="pj-grow"
      value={value}
      placeholder={placeholder}
      onValue={onValue}
      pickClassName=""
      pickAriaLabel={tr("Tallózás", "Browse")}
      onPick={onBrowse}
    />
  );
}
