import { ChevronLeft, ChevronRight, Plus, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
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

// The tabs shrink to their least width, then scroll, with a button at each end while there
// are more tabs than the strip shows; "+" stays at the strip's right end outside the
// scrolling part, and the active tab is brought into sight whenever it changes and whenever the
// strip's width changes.
const scrolling = "relative flex min-w-0 flex-1 overflow-x-auto overflow-y-hidden [scrollbar-width:none] [&::-webkit-scrollbar]:hidden";

/** The scroll offset that shows the whole of [left, right) in a box of `width` scrolled to `offset`, or null when it shows already. */
export function revealOffset(left: number, right: number, offset: number, width: number): number | null {
  if (left < offset) return left;
  if (right > offset + width) return Math.max(0, Math.min(left, right - width));
  return null;
}

interface Ends {
  /** The strip holds more tabs than it shows. */
  more: boolean;
  left: boolean;
  right: boolean;
}

/**
 * Which ends of the scrolling part hide tabs, followed through scrolls, resizes and changes of
 * the tabs shown (`shown`: their titles and the active one; the strip renders with every listing
 * batch, and reading its layout each time would cost a layout of the page).
 */
function useHiddenEnds(scroller: RefObject<HTMLDivElement | null>, shown: string) {
  const [ends, setEnds] = useState<Ends>({ more: false, left: false, right: false });
  const measure = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    const next = {
      more: element.scrollWidth > element.clientWidth + 0.5,
      left: element.scrollLeft > 0.5,
      right: element.scrollLeft + element.clientWidth < element.scrollWidth - 0.5,
    };
    setEnds((previous) => (previous.more === next.more && previous.left === next.left && previous.right === next.right ? previous : next));
  }, [scroller]);
  useLayoutEffect(measure, [measure, shown]);
  useEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [scroller, measure]);
  return { ends, measure };
}

function ScrollButton({ side, enabled, onClick }: { side: "left" | "right"; enabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={`Show the tabs to the ${side}`}
      title={`Show the tabs to the ${side}`}
      disabled={!enabled}
      className="text-muted-foreground hover:text-foreground hover:bg-secondary flex h-8 w-6 shrink-0 items-center justify-center disabled:opacity-35"
      onClick={onClick}
    >
      {side === "left" ? <ChevronLeft className="size-3.5" aria-hidden="true" /> : <ChevronRight className="size-3.5" aria-hidden="true" />}
    </button>
  );
}

/**
 * Brings the active tab into sight when it changes, when the number of tabs changes and whenever
 * the strip's width does (a window narrowed leaves the scroll offset where it was, which may now
 * show tabs far from the active one). A scroll of the user's own changes no width and stays.
 */
function useActiveTabInSight(scroller: RefObject<HTMLDivElement | null>, activeId: string, count: number) {
  const reveal = useCallback(() => {
    const element = scroller.current;
    const tab = element?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeId)}"]`);
    if (!element || !tab) return;
    const offset = revealOffset(tab.offsetLeft, tab.offsetLeft + tab.offsetWidth, element.scrollLeft, element.clientWidth);
    if (offset !== null) element.scrollLeft = offset;
  }, [scroller, activeId]);
  useLayoutEffect(reveal, [reveal, count]);
  useEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth === width) return;
      width = element.clientWidth;
      reveal();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [scroller, reveal]);
}

export function TabStrip({ tabs, activeId, storageNameFor, onSelect, onClose, onNew }: TabStripProps) {
  const scroller = useRef<HTMLDivElement>(null);
  useActiveTabInSight(scroller, activeId, tabs.length);
  const shown = `${activeId}\n${tabs.map((tab) => tabTitle(tab, storageNameFor(tab.storageId))).join("\n")}`;
  const { ends, measure } = useHiddenEnds(scroller, shown);
  const page = (direction: number) => {
    const element = scroller.current;
    if (element) element.scrollLeft += direction * Math.max(92, element.clientWidth * 0.8);
  };
  return (
    <div role="tablist" aria-label="Open locations" className="bg-secondary/60 flex shrink-0 border-b pl-2">
      {ends.more && <ScrollButton side="left" enabled={ends.left} onClick={() => page(-1)} />}
      <div ref={scroller} data-slot="tab-scroller" className={scrolling} onScroll={measure}>
        {tabs.map((tab, index) => {
          const active = tab.id === activeId;
          const title = tabTitle(tab, storageNameFor(tab.storageId));
          const tooltip = index < 9 ? `${title} (${shortcutLabel(String(index + 1))})` : title;
          return (
            <div
              key={tab.id}
              data-tab-id={tab.id}
              className={mergeClassNames(
                "group flex h-8 max-w-[190px] min-w-[92px] shrink items-center gap-1 border-b-2 pr-1",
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
      </div>
      {ends.more && <ScrollButton side="right" enabled={ends.right} onClick={() => page(1)} />}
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
