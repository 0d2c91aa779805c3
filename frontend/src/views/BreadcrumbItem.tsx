// One step of the location bar's breadcrumb.
//
// Props: `label`, `active` (the current folder: plain text), `disabled`,
// `onClick`.
export interface BreadcrumbItemProps {
  label: string;
  active: boolean;
  disabled: boolean;
  onClick: () => void;
}

export function BreadcrumbItem({ label, active, disabled, onClick }: BreadcrumbItemProps) {
  if (active) {
    return (
      <span aria-current="location" className="text-foreground min-w-0 truncate font-semibold">
        {label}
      </span>
    );
  }
  return (
    <button
      type="button"
      disabled={disabled}
      className="text-muted-foreground hover:text-foreground min-w-0 truncate disabled:pointer-events-none disabled:opacity-45"
      onClick={onClick}
    >
      {label}
    </button>
  );
}
