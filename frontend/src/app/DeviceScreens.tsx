import { HardDrive, Smartphone, TriangleAlert, Unplug } from "lucide-react";
import { Button } from "../components/ui/Button";
import { CutLabel, screenActionCap } from "../components/ui/CutLabel";
import { EmptyState } from "../components/ui/EmptyState";
import type { StorageListing } from "../bridge";
import { useScreenFocus, type ScreenFocus } from "./use-screen-focus";

export interface NoTabScreenProps extends ScreenFocus {
  storages: StorageListing[];
  /** The connection is held after a failure: nothing reconnects on its own. */
  held: boolean;
  unreachable: boolean;
  devicePresent: boolean;
  /** The user ejected the Device; the probe leaves it alone until a scan or a replug. */
  ejected: boolean;
  loading: boolean;
  onOpenStorage: (storageId: number) => void;
  onConnect: () => void;
}

/** The main area without a tab: the first storage to open, or how the Device stands. */
export function NoTabScreen(props: NoTabScreenProps) {
  const { storages, held, unreachable, devicePresent, ejected, loading, onOpenStorage, onConnect } = props;
  // A focus that fell (the header's Eject went with the session) lands here.
  const { action, screen } = useScreenFocus(props);
  const first = storages[0];
  if (first) {
    return (
      <EmptyState
        ref={screen}
        icon={<HardDrive />}
        title="No folder open"
        help="The Device is still connected, and any transfer already running carries on. Pick a Storage to explore it again."
        action={
          <Button ref={action} variant="default" className={screenActionCap} title={`Open ${first.description}`} disabled={loading} onClick={() => onOpenStorage(first.id)}>
            <CutLabel text={`Open ${first.description}`} />
          </Button>
        }
      />
    );
  }
  if (held) {
    return (
      <EmptyState
        ref={screen}
        icon={<Unplug />}
        title="The connection dropped"
        help="It is not reconnected on its own, since that would only drop it again. Connect to try again, or unplug the Device and plug it back in."
        action={
          <Button ref={action} variant="default" disabled={loading} onClick={onConnect}>
            Connect
          </Button>
        }
      />
    );
  }
  if (unreachable) {
    return (
      <EmptyState
        ref={screen}
        icon={<TriangleAlert />}
        title="Device is not responding"
        help="It is plugged in, but it has stopped answering and will not reopen. Unplug it and plug it back in. Nothing in this app can reset it from here."
      />
    );
  }
  if (devicePresent) {
    return (
      <EmptyState
        ref={screen}
        icon={<Smartphone />}
        title="Device detected"
        help="Connect to see its Storage. First check the Device: tap its USB notification and choose File transfer. Android starts in charging mode, which shares nothing."
        action={
          <Button ref={action} variant="default" disabled={loading} onClick={onConnect}>
            Connect
          </Button>
        }
      />
    );
  }
  if (ejected) {
    return (
      <EmptyState
        ref={screen}
        icon={<Unplug />}
        title="Device ejected"
        help="It can be unplugged now. It does not come back on its own while it stays plugged in: press Scan to connect to it again, or unplug it and plug it back in."
      />
    );
  }
  return (
    <EmptyState
      ref={screen}
      icon={<Smartphone />}
      title="No Device connected"
      help="Connect an Android Device with a short USB cable that carries data. It appears here on its own. Many cables only charge, and with one of those nothing ever shows up."
    />
  );
}
