// Opens the shared picker from a view and answers the choice as a promise.
import { lazy, Suspense, useCallback, useState, type ReactNode } from "react";
import type { PickerOptions } from "./picker-options";

const FilePicker = lazy(() => import("./FilePicker"));

type Request = Omit<PickerOptions, "onClose" | "onSelect" | "onSelectMultiple"> & {
  resolve: (values: string[] | null) => void;
};

export function usePicker(): {
  picker: ReactNode;
  pickFolder: (start: string, title?: string) => Promise<string | null>;
  pickMany: (start: string, title?: string) => Promise<string[]>;
  pickFolders: (start: string, title?: string) => Promise<string[]>;
} {
  const [request, setRequest] = useState<Request | null>(null);
  const pickFolder = useCallback(
    (start: string, title?: string) =>
      new Promise<string | null>((resolve) => {
        setRequest({ mode: "folder", initialUri: start, title, resolve: (values) => resolve(values?.[0] ?? null) });
      }),
    [],
  );
  const pickMany = useCallback(
    (start: string, title?: string) =>
      new Promise<string[]>((resolve) => {
        setRequest({
          mode: "both",
          multiple: true,
          initialUri: start,
          title,
          resolve: (values) => resolve(values ?? []),
        });
      }),
    [],
  );
  const pickFolders = useCallback(
    (start: string, title?: string) =>
      new Promise<string[]>((resolve) => {
        setRequest({
          mode: "folder",
          multiple: true,
          initialUri: start,
          title,
          resolve: (values) => resolve(values ?? []),
        });
      }),
    [],
  );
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
  return { picker, pickFolder, pickMany, pickFolders };
}
