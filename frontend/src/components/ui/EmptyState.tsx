import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  help?: string;
  action?: ReactNode;
}

export function EmptyState({ icon, title, help, action }: EmptyStateProps) {
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col items-center justify-center gap-3 px-6 py-10 text-center">
      <span className="text-muted-foreground/50 [&_svg]:size-6">{icon}</span>
      <p className="text-sm font-semibold">{title}</p>
      {help ? <p className="text-muted-foreground max-w-[42ch] text-xs leading-relaxed">{help}</p> : null}
      {action}
    </div>
  );
}
