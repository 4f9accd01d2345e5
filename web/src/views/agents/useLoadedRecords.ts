// A panel's stored records: loaded once when the panel is shown, then changed by the panel's own
// saves and deletes. A failed load leaves the list as the panel's changes made it (empty without
// any) and answers why, for the panel to say in place of its empty list. A change made before the load answered (a record saved while a slow list
// was on its way) is made again on the loaded list, so the older list does not drop it.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../components/error-text";
import { useLiveLoad } from "../../components/useLiveLoad";

type Change<T> = (list: T[]) => T[];

export function useLoadedRecords<T>(load: () => Promise<T[]>): [T[], Dispatch<SetStateAction<T[]>>, string] {
  const [records, setRecords] = useState<T[]>([]);
  const [failure, setFailure] = useState("");
  // The changes made while the load is under way; null once it has answered or failed.
  const beforeLoad = useRef<Array<Change<T>> | null>([]);
  useLiveLoad(
    null,
    load,
    (loaded) => {
      const changes = beforeLoad.current ?? [];
      beforeLoad.current = null;
      setRecords(changes.reduce((list, change) => change(list), loaded));
    },
    (failed) => {
      beforeLoad.current = null;
      setFailure(errorText(failed));
    },
  );
  const change = useCallback((next: SetStateAction<T[]>) => {
    const update: Change<T> = typeof next === "function" ? next : () => next;
    beforeLoad.current?.push(update);
    setRecords(update);
  }, []);
  return [records, change, failure];
}
