// One button of the location bar's view switch.
//
// Props: `label` ("List", "Grid", "Columns"; named "{label} view"), `active`
// (aria-pressed), `onClick`, `icon` (the icon element).
import type { ReactNode } from "react";
import { Button } from "../components/ui/Button";
import { mergeClassNames } from "../lib/classNames";

export interface ViewModeButtonProps {
  label: string;
  active: boolean;
  onClick: () => void;
  icon: ReactNode;
}

export function ViewModeButton({ label, active, onClick, icon }: ViewModeButtonProps) {
  const name = `${label} view`;
  return (
    <Button
      variant="ghost"
      size="icon"
      aria-label={name}
      title={name}
      aria-pressed={active}
      className={mergeClassNames("size-6", active && "bg-secondary text-foreground")}
      onClick={onClick}
    >
      {icon}
    </Button>
  );
}
