// What the storage panels of the chosen drive share: the busy flag of their actions and the
// drive's cloud backup list, so that the mode cards above the tabs and the files tab below them
// run on one state (a full backup from a card refreshes the list the files tab shows); and the
// sharing tab's four list texts, kept while the user goes to another tab and back, and taken
// afresh from the policy of each loaded detail.
import { useEffect, useState } from "react";
import type { SharePolicy } from "./drive-rules";

export interface CloudFile {
  key: string;
  name: string;
  rel_path: string;
  size: number;
  last_modified?: string;
}

/** The sharing tab's texts: each list of the policy joined with ", ". */
export function sharingTexts(policy: SharePolicy) {
  return {
    friends: (policy.shared_friend_subs ?? []).join(", "),
    groups: (policy.shared_group_ids ?? []).join(", "),
    orgs: (policy.shared_org_ids ?? []).join(", "),
    workspaces: (policy.shared_workspace_ids ?? []).join(", "),
  };
}

/** `loadedPolicy`: the share policy of the drive's loaded detail (a new object at each load). */
export function useStorageShared(driveId: string, loadedPolicy: SharePolicy | null | undefined) {
  const [busy, setBusy] = useState(false);
  const [lists, setLists] = useState(() => sharingTexts(loadedPolicy ?? {}));
  useEffect(() => setLists(sharingTexts(loadedPolicy ?? {})), [loadedPolicy]);
  const [cloudFiles, setCloudFiles] = useState<CloudFile[]>([]);
  const [cloudLoaded, setCloudLoaded] = useState(false);
  useEffect(() => {
    setCloudFiles([]);
    setCloudLoaded(false);
  }, [driveId]);
  return { busy, setBusy, cloudFiles, setCloudFiles, cloudLoaded, setCloudLoaded, lists, setLists };
}

export type StorageShared = ReturnType<typeof useStorageShared>;
