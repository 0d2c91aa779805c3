// A titled section of the sidebar.
//
// Props: `label`, `action` (element at the right of the heading, optional),
// `children`.
import type { ReactNode } from "react";

export interface SidebarSectionProps {
  label: string;
  action?: ReactNode;
  children?: ReactNode;
}

export function SidebarSection({ label, action, children }: SidebarSectionProps) {
  return (
    <section aria-label={label} className="flex flex-col gap-0.5">
      <div className="mb-2 flex items-center justify-between gap-2 px-4">
        <h2 className="text-muted-foreground text-[10px] font-semibold tracking-wider uppercase">{label}</h2>
        {action}
      </div>
      {children}
    </section>
  );
}
