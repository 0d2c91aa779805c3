import { useLayoutEffect, useRef, useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent, ReactNode, RefObject } from "react";
import { useMenuDismissal } from "../../hooks/use-menu-dismissal";
import { mergeClassNames } from "../../lib/classNames";
import { menuStep, type MenuStep } from "../../lib/platform";

export interface MenuItem {
  label: string;
  icon?: ReactNode;
  onSelect: () => void;
  disabled?: boolean;
  why?: string;
  danger?: boolean;
}

export type MenuEntry = MenuItem | "separator";

export interface ContextMenuProps {
  at: { x: number; y: number };
  items: MenuEntry[];
  onClose: () => void;
}

const edgeGap = 8;

/**
 * When the menu closes with the page focus in it (an item took it) or nowhere, the focus goes
 * back to where it was when the menu opened: the entry or view the menu acted on.
 */
function useFocusReturn(menu: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const opener = document.activeElement;
    const element = menu.current;
    return () => {
      const now = document.activeElement;
      const lost = now === null || now === document.body || (element?.contains(now) ?? false);
      if (lost && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [menu]);
}

/** The items that can take the focus, top to bottom. */
function choosableItems(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>("[role=menuitem]:not(:disabled)")];
}

/**
 * The menu holds the page focus while it is open, on its first item that can be chosen (on itself
 * when none can), so the keys go to it and not to the view behind; the arrows, Home and End move
 * the focus between the items, round at the ends.
 */
function useMenuFocus(menu: RefObject<HTMLElement | null>): (event: ReactKeyboardEvent<HTMLElement>) => void {
  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    (choosableItems(element)[0] ?? element).focus({ preventScroll: true });
  }, [menu]);
  return (event) => {
    const step = menuStep(event);
    const element = menu.current;
    if (!step || !element) return;
    event.preventDefault();
    event.stopPropagation();
    const items = choosableItems(element);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    items[nextItem(step, at, items.length)].focus({ preventScroll: true });
  };
}

function nextItem(step: MenuStep, at: number, count: number): number {
  if (step === "first") return 0;
  if (step === "last") return count - 1;
  if (at < 0) return step === "next" ? 0 : count - 1;
  return (at + (step === "next" ? 1 : -1) + count) % count;
}

export function ContextMenu({ at, items, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState(at);

  // Drawn first at the pointer, then moved so its right and bottom edges stay inside the window.
  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const { width, height } = element.getBoundingClientRect();
    setPosition({
      x: Math.min(at.x, window.innerWidth - width - edgeGap),
      y: Math.min(at.y, window.innerHeight - height - edgeGap),
    });
  }, [at.x, at.y]);

  // The focus moving outside (Tab from its last item) closes it too: an open menu with the keys
  // going to the view behind it would answer none of them.
  useMenuDismissal(menu, onClose, ["pointerdown", "contextmenu", "focusin"]);
  // After the focus to return to is taken.
  useFocusReturn(menu);
  const onKeyDown = useMenuFocus(menu);

  return (
    <div
      ref={menu}
      data-slot="context-menu"
      role="menu"
      tabIndex={-1}
      // Sized by its content, not by the room left at the pointer, so the measured size is the final one.
      className="border-border bg-card fixed z-50 w-max min-w-48 rounded-md border py-1 shadow-lg outline-none"
      style={{ left: position.x, top: position.y }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => {
        // Neither the web view's own menu nor the owner's handler opens another menu over this one.
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {items.map((item, index) =>
        item === "separator" ? (
          <div key={`separator-${index}`} role="separator" className="bg-border/70 my-1 h-px" />
        ) : (
          // A disabled button takes no pointer events, so its wrapper carries the tooltip too.
          <div key={item.label} title={item.why}>
            <button
              type="button"
              role="menuitem"
              disabled={item.disabled}
              title={item.why}
              className={mergeClassNames(
                "flex w-full items-center gap-2 px-3 py-1 text-left text-xs disabled:pointer-events-none disabled:opacity-45 [&_svg]:size-3.5 [&_svg]:shrink-0",
                item.danger
                  ? "text-destructive hover:bg-destructive/10 focus-visible:bg-destructive/10"
                  : "hover:bg-secondary hover:text-foreground focus-visible:bg-secondary focus-visible:text-foreground",
              )}
              onClick={() => {
                if (item.disabled) return;
                item.onSelect();
                onClose();
              }}
            >
              {item.icon}
              {item.label}
            </button>
          </div>
        ),
      )}
    </div>
  );
}
