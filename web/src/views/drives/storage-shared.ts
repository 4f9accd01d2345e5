// What the storage panels of the chosen drive share: the busy flag of their actions and the
// drive's cloud backup list, so that the mode cards above the tabs and the files tab below them
// run on one state (a full backup from a card refreshes the list the files tab shows).
import { useEffect, useState } from "react";

export interface CloudFile {
  key: string;
  name: string;
  rel_path: string;
  size: number;
  last_modified?: string;
}

export function useStorageShared(driveId: string) {
  const [busy, setBusy] = useState(false);
  const [cloudFiles, setCloudFiles] = useState<CloudFile[]>([]);
  const [cloudLoaded, setCloudLoaded] = useState(false);
  useEffect(() => {
    setCloudFiles([]);
    setCloudLoaded(false);
  }, [driveId]);
  return { busy, setBusy, cloudFiles, setCloudFiles, cloudLoaded, setCloudLoaded };
}

export type StorageShared = ReturnType<typeof useStorageShared>;
