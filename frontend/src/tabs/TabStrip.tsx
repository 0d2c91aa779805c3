import { Plus, X } from "lucide-react";
import { mergeClassNames } from "../lib/classNames";
import { shortcutLabel } from "../lib/platform";
import { TabIcon } from "./TabIcon";
import { tabTitle, type Tab } from "./tabs";

export interface TabStripProps {
  tabs: Tab[];
  activeId: string;
  storageNameFor: (storageId: number) => string;
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
  onNew: () => void;
}

export function TabStrip({ tabs, activeId, storageNameFor, onSelect, onClose, onNew }: TabStripProps) {
  return (
    <div
      role="tablist"
      aria-label="Open locations"
      className="bg-secondary/60 flex shrink-0 overflow-x-auto border-b pl-2 [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
    >
      {tabs.map((tab, index) => {
        const active = tab.id === activeId;
        const title = tabTitle(tab, storageNameFor(tab.storageId));
        const tooltip = index < 9 ? `${title} (${shortcutLabel(String(index + 1))})` : title;
        return (
          <div
            key={tab.id}
            data-tab-id={tab.id}
            className={mergeClassNames(
              "group flex h-8 max-w-[190px] min-w-[92px] shrink-0 items-center gap-1 border-b-2 pr-1",
              active
                ? "border-primary bg-card text-foreground font-semibold"
                : "text-muted-foreground hover:text-foreground border-transparent",
            )}
          >
            <button
              type="button"
              role="tab"
              aria-selected={active}
              title={tooltip}
              className="flex h-full min-w-0 flex-1 items-center gap-1.5 pl-2.5 text-xs"
              onClick={() => onSelect(tab.id)}
              onAuxClick={(event) => {
                if (event.button === 1) onClose(tab.id);
              }}
              onMouseDown={(event) => {
                // Keep the middle button from starting the web view's autoscroll.
                if (event.button === 1) event.preventDefault();
              }}
            >
              <TabIcon tab={tab} active={active} />
              <span className="truncate">{title}</span>
            </button>
            <button
              type="button"
              aria-label={`Close ${title}`}
              className={mergeClassNames(
                "hover:bg-secondary flex size-4 shrink-0 items-center justify-center rounded-sm",
                active ? "visible" : "invisible group-hover:visible",
              )}
              onClick={() => onClose(tab.id)}
            >
              <X className="size-3" aria-hidden="true" />
            </button>
          </div>
        );
      })}
      <button
        type="button"
        aria-label="Open a new tab"
        title={`New tab (${shortcutLabel("T")})`}
        className="text-muted-foreground hover:text-foreground hover:bg-secondary flex h-8 w-8 shrink-0 items-center justify-center"
        onClick={onNew}
      >
        <Plus className="size-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}
