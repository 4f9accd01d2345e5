// A machine's two buttons in the monitor: edit its details, open its drives.
import { HardDrive, Pencil } from "lucide-react";
import { ToolButtons } from "../../components/ToolButtons";
import { useI18n } from "../../i18n/I18nProvider";

/** A machine's two buttons: edit its details, open its drives. */
export function MachineButtons({
  className,
  iconSize,
  editTestId,
  drivesTestId,
  onEdit,
  onDrives,
}: {
  className: string;
  iconSize: number;
  editTestId: string;
  drivesTestId?: string;
  onEdit: () => void;
  onDrives: () => void;
}) {
  const { tr } = useI18n();
  return (
    <ToolButtons
      buttonClassName={className}
      tools={[
        {
          title: tr("Gép szerkesztése", "Edit machine"),
          icon: <Pencil size={iconSize} />,
          onClick: onEdit,
          testId: editTestId,
        },
        {
          title: tr("Meghajtók", "Drives"),
          icon: <HardDrive size={iconSize} />,
          onClick: onDrives,
          testId: drivesTestId,
        },
      ]}
    />
  );
}
