// One check item of the List view's "Columns" header menu.
//
// Props: `label`, `checked`, `disabled`, `onToggle` (no argument).
export interface ColumnToggleItemProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onToggle: () => void;
}

export function ColumnToggleItem({ label, checked, disabled = false, onToggle }: ColumnToggleItemProps) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={checked}
      disabled={disabled}
      className="hover:bg-secondary flex w-full items-center gap-2 px-3 py-1 text-left text-xs disabled:pointer-events-none disabled:opacity-45"
      onClick={onToggle}
    >
      <span aria-hidden="true" className="w-3 shrink-0 text-center">
        {checked ? "✓" : ""}
      </span>
      {label}
    </button>
  );
}
