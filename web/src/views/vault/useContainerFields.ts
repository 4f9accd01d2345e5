// The containers tab's typed fields and busy flag, held by the vault view so that they outlast a
// tab change (and, but for the busy flag, a visit to another module).
import { useEffect, useState } from "react";
import { keepVaultForms, keptVaultForms } from "./vault-forms-kept";
import { folderPathOf } from "./vault-rules";

export function useContainerFields(activeLocalUri: string | undefined) {
  const [sourcePath, setSourcePath] = useState(() => keptVaultForms().sourcePath);
  const [containerLabel, setContainerLabel] = useState(() => keptVaultForms().containerLabel);
  const [removeSource, setRemoveSource] = useState(() => keptVaultForms().removeSource);
  // Until the user types one, containers are decrypted into the commander's folder (a plain path).
  const [typedDecryptFolder, setDecryptFolder] = useState<string | null>(() => keptVaultForms().decryptFolder);
  // Kept for the window's life: a visit to another module does not drop them.
  useEffect(() => {
    keepVaultForms({ sourcePath, containerLabel, removeSource, decryptFolder: typedDecryptFolder });
  }, [sourcePath, containerLabel, removeSource, typedDecryptFolder]);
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
