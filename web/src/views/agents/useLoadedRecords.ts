// A panel's stored records: loaded once when the panel is shown, then changed by the panel's own
// saves and deletes. A failed load leaves the list empty and says nothing.
import { useState, type Dispatch, type SetStateAction } from "react";
import { useLiveLoad } from "../../components/useLiveLoad";

export function useLoadedRecords<T>(load: () => Promise<T[]>): [T[], Dispatch<SetStateAction<T[]>>] {
  const [records, setRecords] = useState<T[]>([]);
  useLiveLoad(null, load, setRecords);
  return [records, setRecords];
}
