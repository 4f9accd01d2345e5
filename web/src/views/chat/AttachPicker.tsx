// The picker a chat opens to attach to its message: files and folders, many at a time, from this
// machine or another one, handed over to Murrowen.
import { LazyFilePicker } from "../../components/LazyFilePicker";
import type { PickerOptions } from "../picker/picker-options";

export function AttachPicker(
  options: Omit<PickerOptions, "mode" | "multiple" | "allowRemotePeers" | "transferTarget">,
) {
  return <LazyFilePicker mode="both" multiple allowRemotePeers transferTarget="murrowen" {...options} />;
}
