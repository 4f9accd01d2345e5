// The shared file picker, loaded the first time a view opens it: a view that seldom picks a file
// does not carry the picker's code until then. Nothing shows while it loads; when it cannot be
// fetched (the service gone) the picker closes again with a notice.
import { Suspense } from "react";
import { lazyDialog } from "../shell/lazy-dialog";
import type { PickerOptions } from "../views/picker/picker-options";

const FilePicker = lazyDialog(() => import("../views/picker/FilePicker").then((module) => module.default));

export function LazyFilePicker(options: PickerOptions) {
  return (
    <Suspense fallback={null}>
      <FilePicker {...options} />
    </Suspense>
  );
}
