import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { Badge } from "../src/components/ui/Badge";
import { Button } from "../src/components/ui/Button";
import { Checkbox, type CheckState } from "../src/components/ui/Checkbox";
import { ContextMenu, type MenuEntry } from "../src/components/ui/ContextMenu";
import { EmptyState } from "../src/components/ui/EmptyState";
import { ProgressBar } from "../src/components/ui/ProgressBar";

describe("Button", () => {
  it("is an outline button of type button by default and merges the caller's class last", () => {
    render(<Button className="px-5" aria-label="Go">Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect(button).toHaveAttribute("type", "button");
    expect(button).toHaveAttribute("data-slot", "button");
    expect(button).toHaveClass("border-input", "bg-card", "h-7", "px-5");
    expect(button).not.toHaveClass("px-3");
  });

  it("keeps a given type and lends its classes to a child with asChild", () => {
    render(
      <>
        <Button type="submit">Rename</Button>
        <Button asChild variant="ghost">
          <a href="#x">Link</a>
        </Button>
      </>,
    );
    expect(screen.getByRole("button", { name: "Rename" })).toHaveAttribute("type", "submit");
    const link = screen.getByRole("link", { name: "Link" });
    expect(link).toHaveClass("text-muted-foreground");
    expect(link).toHaveAttribute("data-slot", "button");
    expect(link).not.toHaveAttribute("type");
  });
});

describe("Badge", () => {
  it("is quiet without a dot by default", () => {
    const { container } = render(<Badge>3 files</Badge>);
    const badge = container.firstElementChild!;
    expect(badge).toHaveClass("bg-secondary", "text-muted-foreground", "h-5", "rounded-full");
    expect(badge.children).toHaveLength(0);
  });

  it("draws the tone and the dot", () => {
    const { container } = render(<Badge tone="danger" dot>Failed</Badge>);
    const badge = container.firstElementChild!;
    expect(badge).toHaveClass("bg-danger-subtle", "text-destructive");
    expect(badge.firstElementChild).toHaveClass("size-1.5", "rounded-full", "bg-current");
  });
});

describe("Checkbox", () => {
  function Owned({ initial, onChange }: { initial: CheckState; onChange: (next: CheckState) => void }) {
    const [checked, setChecked] = useState<CheckState>(initial);
    return (
      <Checkbox
        aria-label="Select all"
        checked={checked}
        onCheckedChange={(next) => {
          onChange(next);
          setChecked(next);
        }}
      />
    );
  }

  it("indeterminate shows the dash, reads mixed, and a click reports true", async () => {
    const onChange = vi.fn();
    render(<Checkbox aria-label="Select all" checked="indeterminate" onCheckedChange={onChange} />);
    const box = screen.getByRole("checkbox", { name: "Select all" });
    expect(box).toHaveAttribute("aria-checked", "mixed");
    expect(box).toHaveAttribute("data-state", "indeterminate");
    expect(box.querySelector(".dash")).not.toBeNull();
    expect(box.querySelector(".tick")).toHaveClass("group-data-[state=indeterminate]:hidden");
    await userEvent.click(box);
    expect(onChange).toHaveBeenCalledWith(true);
    // The caller owns the state: nothing changed.
    expect(box).toHaveAttribute("aria-checked", "mixed");
  });

  it("space toggles, Enter does nothing, unchecked draws no indicator", async () => {
    const onChange = vi.fn();
    render(<Owned initial={false} onChange={onChange} />);
    const box = screen.getByRole("checkbox");
    expect(box).toHaveAttribute("data-state", "unchecked");
    expect(box.querySelector(".tick")).toBeNull();
    box.focus();
    await userEvent.keyboard("{Enter}");
    expect(onChange).not.toHaveBeenCalled();
    await userEvent.keyboard(" ");
    expect(onChange).toHaveBeenLastCalledWith(true);
    expect(box).toHaveAttribute("aria-checked", "true");
    await userEvent.keyboard(" ");
    expect(onChange).toHaveBeenLastCalledWith(false);
  });

  it("a disabled box is marked and not activated", async () => {
    const onChange = vi.fn();
    render(<Checkbox aria-label="x" checked={false} disabled onCheckedChange={onChange} />);
    const box = screen.getByRole("checkbox");
    expect(box).toHaveAttribute("data-disabled", "");
    expect(box).toHaveAttribute("data-slot", "checkbox");
    await userEvent.click(box);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("ProgressBar", () => {
  const fill = (bar: HTMLElement) => bar.querySelector<HTMLElement>("[data-slot='progress-indicator']")!;

  it.each([
    [null, "indeterminate", "0%", null, null],
    [100, "complete", "100%", "100", "100%"],
    [42.6, "loading", "42.6%", "42.6", "43%"],
    [150, "indeterminate", "100%", null, null],
  ])("value %s", (value, state, width, now, text) => {
    render(<ProgressBar value={value} aria-label="Transfer" />);
    const bar = screen.getByRole("progressbar", { name: "Transfer" });
    expect(bar).toHaveAttribute("data-state", state);
    expect(bar).toHaveAttribute("data-slot", "progress");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
    expect(bar.getAttribute("aria-valuenow")).toBe(now);
    expect(bar.getAttribute("aria-valuetext")).toBe(text);
    expect(fill(bar).style.width).toBe(width);
  });

  it("colours the fill by tone", () => {
    render(<ProgressBar value={10} tone="verified" />);
    expect(fill(screen.getByRole("progressbar"))).toHaveClass("bg-good");
  });
});

describe("EmptyState", () => {
  it("leaves out an empty help text", () => {
    const { container } = render(<EmptyState icon={<svg />} title="No Device" help="" action={<Button>Retry</Button>} />);
    expect(screen.getByText("No Device")).toBeInTheDocument();
    expect(container.querySelectorAll("p")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
  });
});

describe("ContextMenu", () => {
  function menu(onClose = vi.fn()) {
    const rename = vi.fn();
    const remove = vi.fn();
    const items: MenuEntry[] = [
      { label: "Rename…", onSelect: rename, why: "Give it a new name" },
      "separator",
      { label: "Move here", onSelect: vi.fn(), disabled: true, why: "Pick a folder first" },
      { label: "Delete", onSelect: remove, danger: true },
    ];
    render(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={onClose} />);
    return { onClose, rename, remove };
  }

  it("choosing an entry runs it once and closes", async () => {
    const { onClose, rename } = menu();
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename…" }));
    expect(rename).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a disabled entry carries its reason and cannot be chosen", async () => {
    const { onClose } = menu();
    const item = screen.getByRole("menuitem", { name: "Move here" });
    expect(item).toBeDisabled();
    expect(item).toHaveAttribute("title", "Pick a folder first");
    expect(item.parentElement).toHaveAttribute("title", "Pick a folder first");
    await userEvent.click(item, { pointerEventsCheck: 0 });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("draws danger entries and separators", () => {
    menu();
    expect(screen.getByRole("menuitem", { name: "Delete" })).toHaveClass("text-destructive");
    expect(screen.getByRole("separator")).toHaveClass("h-px");
  });

  it("a press outside closes it only after the opening tick, Escape from the first paint on", () => {
    vi.useFakeTimers();
    try {
      const onClose = vi.fn();
      menu(onClose);
      document.body.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      expect(onClose).not.toHaveBeenCalled();
      // Before the tick: the Escape closes the menu and does not reach the view under it.
      const early = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      const view = vi.fn();
      document.body.addEventListener("keydown", view);
      document.body.dispatchEvent(early);
      document.body.removeEventListener("keydown", view);
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(view).not.toHaveBeenCalled();
      expect(early.defaultPrevented).toBe(true);
      vi.advanceTimersByTime(0);
      screen.getByRole("menu").dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      expect(onClose).toHaveBeenCalledTimes(1);
      document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
      expect(onClose).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes the page focus on its first entry that can be chosen; the arrows, Home and End go round the others", async () => {
    const items: MenuEntry[] = [
      { label: "Open", onSelect: vi.fn(), disabled: true },
      { label: "Download…", onSelect: vi.fn() },
      "separator",
      { label: "Move here", onSelect: vi.fn(), disabled: true },
      { label: "Rename…", onSelect: vi.fn() },
      { label: "Delete", onSelect: vi.fn(), danger: true },
    ];
    const view = vi.fn();
    window.addEventListener("keydown", view);
    try {
      render(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={vi.fn()} />);
      const focused = () => document.activeElement?.textContent;
      expect(focused()).toBe("Download…");
      const road: [string, string][] = [
        ["{ArrowDown}", "Rename…"],
        ["{ArrowDown}", "Delete"],
        ["{ArrowDown}", "Download…"],
        ["{ArrowUp}", "Delete"],
        ["{Home}", "Download…"],
        ["{End}", "Delete"],
        ["{Control>}{ArrowUp}{/Control}", "Delete"],
      ];
      for (const [keys, label] of road) {
        await userEvent.keyboard(keys);
        expect(focused(), keys).toBe(label);
      }
      // The moves stay in the menu; nothing behind it hears them.
      expect(view.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(["Control", "ArrowUp"]);
    } finally {
      window.removeEventListener("keydown", view);
    }
  });

  it("Tab from its last entry closes it and leaves the focus where Tab put it; Tab inside it does not", async () => {
    const after = document.createElement("button");
    after.textContent = "after";
    try {
      const onClose = vi.fn();
      const { container } = render(<ContextMenu at={{ x: 20, y: 30 }} items={[{ label: "Download…", onSelect: vi.fn() }, { label: "Rename…", onSelect: vi.fn() }]} onClose={onClose} />);
      container.after(after);
      await new Promise((tick) => setTimeout(tick, 0));
      await userEvent.tab();
      expect(document.activeElement?.textContent).toBe("Rename…");
      expect(onClose).not.toHaveBeenCalled();
      await userEvent.tab();
      expect(document.activeElement).toBe(after);
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      after.remove();
    }
  });

  it("with nothing to choose it holds the page focus itself", async () => {
    const items: MenuEntry[] = [{ label: "Download…", onSelect: vi.fn(), disabled: true }, "separator", { label: "Delete", onSelect: vi.fn(), disabled: true }];
    render(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={vi.fn()} />);
    expect(document.activeElement).toBe(screen.getByRole("menu"));
    await userEvent.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(screen.getByRole("menu"));
  });

  it("Enter on the focused entry runs it and gives the focus back to what held it before", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    try {
      const onClose = vi.fn();
      const rename = vi.fn();
      const items: MenuEntry[] = [{ label: "Download…", onSelect: vi.fn() }, { label: "Rename…", onSelect: rename }];
      const { unmount } = render(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={onClose} />);
      await userEvent.keyboard("{ArrowDown}{Enter}");
      expect(rename).toHaveBeenCalledTimes(1);
      expect(onClose).toHaveBeenCalledTimes(1);
      unmount();
      expect(document.activeElement).toBe(opener);
    } finally {
      opener.remove();
    }
  });

  it("an owner that renders again with a new onClose is still heard on Escape at once", () => {
    vi.useFakeTimers();
    try {
      const first = vi.fn();
      const second = vi.fn();
      const items: MenuEntry[] = [{ label: "Rename…", onSelect: vi.fn() }];
      const { rerender } = render(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={first} />);
      vi.advanceTimersByTime(0);
      rerender(<ContextMenu at={{ x: 20, y: 30 }} items={items} onClose={second} />);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      expect(first).not.toHaveBeenCalled();
      expect(second).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
