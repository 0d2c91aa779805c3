import type { ReactNode, Ref } from "react";
import { mergeClassNames } from "../../lib/classNames";

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  help?: string;
  action?: ReactNode;
  /** The help is text to copy (a failure's words), selectable where the window's texts are not. */
  copyableHelp?: boolean;
  /** The screen itself can hold the page focus (by script only), for when its action cannot. */
  ref?: Ref<HTMLDivElement>;
}

export function EmptyState({ icon, title, help, action, copyableHelp = false, ref }: EmptyStateProps) {
  return (
    <div
      ref={ref}
      data-slot="empty-state"
      tabIndex={ref ? -1 : undefined}
      className="flex min-h-0 min-w-0 flex-1 flex-col items-center justify-center gap-3 px-6 py-10 text-center outline-none"
    >
      <span className="text-muted-foreground/50 [&_svg]:size-6">{icon}</span>
      <p className="text-sm font-semibold">{title}</p>
      {help ? (
        <p className={mergeClassNames("text-muted-foreground max-w-[42ch] text-xs leading-relaxed [overflow-wrap:anywhere]", copyableHelp && "select-text")}>
          {help}
        </p>
      ) : null}
      {action}
    </div>
  );
}
