import { HardDrive, Smartphone, TriangleAlert } from "lucide-react";
import { Button } from "../components/ui/Button";
import { EmptyState } from "../components/ui/EmptyState";
import type { StorageListing } from "./records";

export interface NoTabScreenProps {
  storages: StorageListing[];
  unreachable: boolean;
  devicePresent: boolean;
  loading: boolean;
  onOpenStorage: (storageId: number) => void;
  onConnect: () => void;
}

/** The main area without a tab: the first storage to open, or how the Device stands. */
export function NoTabScreen({ storages, unreachable, devicePresent, loading, onOpenStorage, onConnect }: NoTabScreenProps) {
  const first = storages[0];
  if (first) {
    return (
      <EmptyState
        icon={<HardDrive />}
        title="No folder open"
        help="The Device is still connected, and any transfer already running carries on. Pick a Storage to explore it again."
        action={
          <Button variant="default" disabled={loading} onClick={() => onOpenStorage(first.id)}>
            {`Open ${first.description}`}
          </Button>
        }
      />
    );
  }
  if (unreachable) {
    return (
      <EmptyState
        icon={<TriangleAlert />}
        title="Device is not responding"
        help="It is plugged in, but it has stopped answering and will not reopen. Unplug it and plug it back in. Nothing in this app can reset it from here."
      />
    );
  }
  if (devicePresent) {
    return (
      <EmptyState
        icon={<Smartphone />}
        title="Device detected"
        help="Connect to see its Storage. First check the Device: tap its USB notification and choose File transfer. Android starts in charging mode, which shares nothing."
        action={
          <Button variant="default" disabled={loading} onClick={onConnect}>
            Connect
          </Button>
        }
      />
    );
  }
  return (
    <EmptyState
      icon={<Smartphone />}
      title="No Device connected"
      help="Connect an Android Device with a short USB cable that carries data. It appears here on its own. Many cables only charge, and with one of those nothing ever shows up."
    />
  );
}
