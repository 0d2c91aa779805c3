import { useCallback, useState } from "react";
import { invokeCommand, type StorageListing } from "../bridge";

/** The storages of the open Device, and the quiet re-read that ends every refresh. */
export function useStorages() {
  const [storages, setStorages] = useState<StorageListing[]>([]);

  const refreshStorages = useCallback(async () => {
    try {
      setStorages(await invokeCommand("list_storages"));
    } catch {
      // A refresh that cannot read the storages keeps the ones listed.
    }
  }, []);

  const storageNameFor = useCallback(
    (storageId: number) => storages.find((storage) => storage.id === storageId)?.description ?? "Storage",
    [storages],
  );

  return { storages, setStorages, refreshStorages, storageNameFor };
}
