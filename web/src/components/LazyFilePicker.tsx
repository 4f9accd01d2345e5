// The shared file picker, loaded the first time a view opens it: a view that seldom picks a file
// does not carry the picker's code until then. Nothing shows while it loads.
import { lazy, Suspense } from "react";
import type { PickerOptions } from "../views/picker/picker-options";

const FilePicker = lazy(() => import("../views/picker/FilePicker"));

export function LazyFilePicker(options: PickerOptions) {
  return (
    <Suspense fallback={null}>
      <FilePicker {...options} />
    </Suspense>
  );
}
