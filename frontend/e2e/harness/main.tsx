import { createRoot } from "react-dom/client";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../src/components/ui/Button";
import { Checkbox } from "../../src/components/ui/Checkbox";
import { ContextMenu } from "../../src/components/ui/ContextMenu";
import { ProgressBar } from "../../src/components/ui/ProgressBar";
import { useDragOutGesture } from "../../src/hooks/use-drag-out-gesture";
import { useMarquee } from "../../src/hooks/use-marquee";
import { rowRangeInBox, type MarqueeBox } from "../../src/lib/selection";
import "./harness.css";

function MenuScene() {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [chosen, setChosen] = useState("");
  const close = useCallback(() => setMenu(null), []);
  return (
    <div
      data-testid="surface"
      className="h-full"
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      <input aria-label="Search" className="m-4 border" />
      <output data-testid="chosen">{chosen}</output>
      {menu && (
        <ContextMenu
          at={menu}
          onClose={close}
          items={[
            { label: "Open", onSelect: () => setChosen("Open") },
            { label: "Download the whole selection to a folder of your choice…", onSelect: () => setChosen("Download") },
            { label: "Rename…", onSelect: () => setChosen("Rename"), disabled: true, why: "Pick one Object" },
            "separator",
            { label: "Delete", onSelect: () => setChosen("Delete"), danger: true },
          ]}
        />
      )}
    </div>
  );
}

const rowHeight = 24;
const rowCount = 100;

function MarqueeScene() {
  const container = useRef<HTMLDivElement>(null);
  const [selected, setSelected] = useState<[number, number]>([0, 0]);
  const [additive, setAdditive] = useState(false);
  const { begin, box } = useMarquee(container, (next: MarqueeBox, add: boolean) => {
    setSelected(rowRangeInBox(next, rowHeight, rowCount));
    setAdditive(add);
  });
  return (
    <div className="p-10">
      <div
        ref={container}
        data-testid="scroller"
        className="relative h-72 w-80 overflow-auto border"
        onPointerDown={begin}
      >
        {Array.from({ length: rowCount }, (_, i) => (
          <div
            key={i}
            data-row={i}
            data-selected={i >= selected[0] && i < selected[1] ? "" : undefined}
            className="h-6 w-[600px] text-xs data-[selected]:bg-accent"
          >
            row {i}
          </div>
        ))}
        {box && (
          <div
            data-testid="marquee"
            className="border-primary bg-primary/10 pointer-events-none absolute border"
            style={{ top: box.top, left: box.left, width: box.width, height: box.height }}
          />
        )}
      </div>
      <output data-testid="range">{`${selected[0]}-${selected[1]}${additive ? " additive" : ""}`}</output>
      <output data-testid="box">{box ? `${box.top},${box.left},${box.width},${box.height}` : "none"}</output>
    </div>
  );
}

function DragScene() {
  const [dragged, setDragged] = useState<string[]>([]);
  const onDragOut = useCallback((entry: string) => setDragged((list) => [...list, entry]), []);
  const handlersFor = useDragOutGesture(onDragOut);
  return (
    <div className="p-10">
      {["alpha", "beta"].map((name) => (
        <div key={name} data-testid={`row-${name}`} className="flex h-10 w-80 items-center gap-2 border px-2" {...handlersFor(name)}>
          <Checkbox aria-label={`Select ${name}`} checked={false} />
          <span>{name}</span>
        </div>
      ))}
      <output data-testid="dragged">{dragged.join(",")}</output>
    </div>
  );
}

function FocusScene() {
  const [checked, setChecked] = useState<boolean | "indeterminate">("indeterminate");
  return (
    <div className="flex gap-4 p-10">
      <Button>First</Button>
      <Button variant="default">Second</Button>
      <Checkbox aria-label="Select all" checked={checked} onCheckedChange={setChecked} />
      <div className="w-40">
        <ProgressBar value={40} aria-label="Progress" />
      </div>
    </div>
  );
}

const scenes: Record<string, () => React.JSX.Element> = {
  menu: MenuScene,
  marquee: MarqueeScene,
  drag: DragScene,
  focus: FocusScene,
};

function Harness() {
  const [name, setName] = useState(location.hash.slice(1));
  useEffect(() => {
    const follow = () => setName(location.hash.slice(1));
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  const Scene = scenes[name] ?? FocusScene;
  return (
    <div data-scene={name} className="h-full" key={name}>
      <Scene />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
