// The containers tab's typed fields and busy flag, held by the vault view so that they outlast a
// tab change.
import { useState } from "react";
import { folderPathOf } from "./vault-rules";

export function useContainerFields(activeLocalUri: string | undefined) {
  const [sourcePath, setSourcePath] = useState("");
  const [containerLabel, setContainerLabel] = useState("");
  const [removeSource, setRemoveSource] = useState(false);
  // Until the user types one, containers are decrypted into the commander's folder (a plain path).
  const [typedDecryptFolder, setDecryptFolder] = useState<string | null>(null);
  const decryptFolder = typedDecryptFolder ?? folderPathOf(activeLocalUri);
  const [busy, setBusy] = useState(false);
  return {
    sourcePath,
    setSourcePath,
    containerLabel,
    setContainerLabel,
    removeSource,
    setRemoveSource,
    decryptFolder,
    setDecryptFolder,
    busy,
    setBusy,
  };
}

export type ContainerFields = ReturnType<typeof useContainerFields>;
