// What a view asks of the file picker: files or folders, one or many, the extensions it takes,
// the folder to start in and how the choice comes back.
import type { PickedItem, PickerMode } from "./picker-rules";

export interface PickerOptions {
  title?: string;
  initialUri?: string;
  mode?: PickerMode;
  multiple?: boolean;
  maxItems?: number;
  maxTotalBytes?: number;
  acceptExtensions?: string[];
  allowRemotePeers?: boolean;
  allowCreateFolder?: boolean;
  transferTarget?: string;
  returnFormat?: "uri" | "path";
  defaultFileName?: string;
  confirmLabel?: string;
  showInspectorDefault?: boolean;
  onSaveDestination?: (folder: string, name: string, overwrite: boolean) => Promise<void>;
  onSelect?: (value: string) => void;
  onSelectMultiple?: (values: string[]) => void;
  onSelectDetailed?: (items: PickedItem[]) => void;
  onClose: () => void;
}

/** The folder-picker form of the dialog: folders, and files too when `allowFiles` is set. */
export interface FolderPickerForm {
  title?: string;
  initialUri: string;
  returnFormat?: "uri" | "path";
  multiple?: boolean;
  allowFiles?: boolean;
}

export function folderPickerOptions(
  form: FolderPickerForm,
): Pick<PickerOptions, "title" | "initialUri" | "returnFormat" | "multiple" | "mode"> {
  return {
    title: form.title,
    initialUri: form.initialUri,
    returnFormat: form.returnFormat,
    multiple: form.multiple ?? false,
    mode: form.allowFiles ? "both" : "folder",
  };
}
