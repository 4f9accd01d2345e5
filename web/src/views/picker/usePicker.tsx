// Opens the shared picker from a view and answers the choice as a promise.
import { Suspense, useMemo, useState, type ReactNode } from "react";
import { lazyDialog } from "../../shell/lazy-dialog";
import { folderPickerOptions, type FolderPickerForm, type PickerOptions } from "./picker-options";

const FilePicker = lazyDialog(() => import("./FilePicker").then((module) => module.default));

type Request = Omit<PickerOptions, "onClose" | "onSelect" | "onSelectMultiple"> & {
  resolve: (values: string[] | null) => void;
};

export function usePicker(): {
  picker: ReactNode;
  pickFolder: (start: string, title?: string) => Promise<string | null>;
  pickMany: (start: string, title?: string) => Promise<string[]>;
  pickFolders: (start: string, title?: string) => Promise<string[]>;
  /** The folder-picker form: every chosen value, none when the picker was closed. */
  pickLocations: (form: FolderPickerForm) => Promise<string[]>;
} {
  const [request, setRequest] = useState<Request | null>(null);
  // The ways to ask stay the same objects across renders, so views may list them as dependencies.
  const { pickFolder, pickMany, pickFolders, pickLocations } = useMemo(() => {
    const ask = <T,>(options: Omit<Request, "resolve">, answer: (values: string[] | null) => T) =>
      new Promise<T>((resolve) => {
        setRequest({ ...options, resolve: (values) => resolve(answer(values)) });
      });
    const first = (values: string[] | null) => values?.[0] ?? null;
    const all = (values: string[] | null) => values ?? [];
    const pickLocations = (form: FolderPickerForm) => ask(folderPickerOptions(form), all);
    return {
      pickFolder: (start: string, title?: string) => ask(folderPickerOptions({ initialUri: start, title }), first),
      pickMany: (start: string, title?: string) =>
        pickLocations({ initialUri: start, title, multiple: true, allowFiles: true }),
      pickFolders: (start: string, title?: string) => pickLocations({ initialUri: start, title, multiple: true }),
      pickLocations,
    };
  }, []);
  const close = () => {
    request?.resolve(null);
    setRequest(null);
  };
  const picker = request ? (
    <Suspense fallback={null}>
      <FilePicker
        {...request}
        onClose={close}
        onSelect={(value) => {
          request.resolve([value]);
          setRequest(null);
        }}
        onSelectMultiple={(values) => {
          request.resolve(values);
          setRequest(null);
        }}
      />
    </Suspense>
  ) : null;
  return { picker, pickFolder, pickMany, pickFolders, pickLocations };
}
