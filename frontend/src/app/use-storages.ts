import { useCallback, useState } from "react";
import { invokeCommand, type StorageListing } from "../bridge";

/**
 * The storages of the open Device, and the quiet re-read that ends every refresh. The
 * last storages listed are kept by name while the session is away (a dropped connection),
 * so the tabs and the sidebar still name them; only a reset forgets them.
 */
export function useStorages() {
  const [storages, setListed] = useState<StorageListing[]>([]);
  const [lastListed, setLastListed] = useState<StorageListing[]>([]);

  const setStorages = useCallback((next: StorageListing[]) => {
    setListed(next);
    if (next.length > 0) setLastListed(next);
  }, []);

  const forgetStorages = useCallback(() => {
    setListed([]);
    setLastListed([]);
  }, []);

  const refreshStorages = useCallback(async () => {
    try {
      setStorages(await invokeCommand("list_storages"));
    } catch {
      // A refresh that cannot read the storages keeps the ones listed.
    }
  }, [setStorages]);

  const storageNameFor = useCallback(
    (storageId: number) =>
      (storages.find((storage) => storage.id === storageId) ?? lastListed.find((storage) => storage.id === storageId))
        ?.description ?? "Storage",
    [storages, lastListed],
  );

  return { storages, lastListed, setStorages, forgetStorages, refreshStorages, storageNameFor };
}
