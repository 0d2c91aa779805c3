import { Folder, HardDrive, Loader2, TriangleAlert } from "lucide-react";
import { mergeClassNames } from "../lib/classNames";
import type { Tab } from "./tabs";

export function TabIcon({ tab, active }: { tab: Tab; active: boolean }) {
  const shape = "size-3.5 shrink-0";
  if (tab.status === "walking") return <Loader2 aria-hidden="true" data-icon="walking" className={mergeClassNames(shape, "text-primary animate-spin")} />;
  if (tab.status === "failed" || tab.status === "stale") {
    return <TriangleAlert aria-hidden="true" data-icon="warning" className={mergeClassNames(shape, "text-warn")} />;
  }
  const tone = active ? "text-primary" : "text-muted-foreground";
  if (tab.path.length > 0) return <Folder aria-hidden="true" data-icon="folder" className={mergeClassNames(shape, tone)} />;
  return <HardDrive aria-hidden="true" data-icon="drive" className={mergeClassNames(shape, tone)} />;
}
