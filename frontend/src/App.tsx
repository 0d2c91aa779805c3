import { useEffect, useState } from "react";
import { listenEvent } from "./bridge";
import { LogPanel } from "./log/LogPanel";

export function App() {
  const [logOpen, setLogOpen] = useState(false);

  useEffect(() => {
    let undo: (() => void) | undefined;
    let alive = true;
    listenEvent("log:show", () => setLogOpen((open) => !open)).then((stop) => {
      if (alive) undo = stop;
      else stop();
    });
    return () => {
      alive = false;
      undo?.();
    };
  }, []);

  return (
    <div className="bg-background text-foreground flex h-full flex-col">
      <main aria-label="Porvale" className="flex min-h-0 flex-1 flex-col" />
      <LogPanel open={logOpen} onClose={() => setLogOpen(false)} />
    </div>
  );
}
