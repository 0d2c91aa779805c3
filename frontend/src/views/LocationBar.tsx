// The bar above a folder tab's view: up one folder, the breadcrumb, the
// search box of the open folder and the List / Grid / Columns switch.
//
// Props: `storageName` (the storage's description), `path` (PathStep[]),
// `loading` (a connect runs or the tab walks: disables navigation), `view`
// ("list" | "grid" | "columns"), `onNavigate` (depth: the number of path
// steps to keep), `onViewChange` (mode), `search` (text), `onSearch` (text),
// `searchRef` (ref to the search input, focused by the App on Ctrl+F), `matches`
// (entries passing the hidden-name filter and the search), `onLeaveSearch`
// (Escape left the search box, or its clear button cleared it: the App hands
// the page focus to the view).
import { ArrowUp, Columns3, LayoutGrid, Rows3, Search, X } from "lucide-react";
import { Fragment } from "react";
import type { Ref } from "react";
import { Button } from "../components/ui/Button";
import { mergeClassNames } from "../lib/classNames";
import { BreadcrumbItem } from "./BreadcrumbItem";
import type { PathStep, ViewMode } from "./types";
import { ViewModeButton } from "./ViewModeButton";

export interface LocationBarProps {
  storageName: string;
  path: PathStep[];
  loading: boolean;
  view: ViewMode;
  onNavigate: (depth: number) => void;
  onViewChange: (mode: ViewMode) => void;
  search: string;
  onSearch: (text: string) => void;
  searchRef?: Ref<HTMLInputElement>;
  matches: number;
  onLeaveSearch?: () => void;
}

export function LocationBar(props: LocationBarProps) {
  const { storageName, path, loading, view, onNavigate, onViewChange, search, onSearch, searchRef, matches, onLeaveSearch } = props;
  return (
    <div className="bg-card flex h-10 shrink-0 items-center gap-2 border-b px-4 text-xs">
      {path.length > 0 && (
        <Button
          variant="ghost"
          size="icon"
          aria-label="Up one folder"
          title="Up one folder"
          disabled={loading}
          onClick={() => onNavigate(path.length - 1)}
        >
          <ArrowUp aria-hidden="true" />
        </Button>
      )}
      <nav aria-label="Location" className="flex min-w-0 items-center gap-1.5 overflow-hidden">
        <BreadcrumbItem label={storageName} active={path.length === 0} disabled={loading} onClick={() => onNavigate(0)} />
        {path.map((step, index) => (
          <Fragment key={`${index}:${step.handle}`}>
            <span aria-hidden="true" className="text-muted-foreground shrink-0">
              /
            </span>
            <BreadcrumbItem
              label={step.name}
              active={index === path.length - 1}
              middle={index < path.length - 1}
              disabled={loading}
              onClick={() => onNavigate(index + 1)}
            />
          </Fragment>
        ))}
      </nav>
      <div className="flex-1" />
      {/* The search box yields its width before the location does, down to a short box. */}
      <div className="relative flex w-44 min-w-24 shrink-[1000] items-center">
        <Search aria-hidden="true" className="text-muted-foreground pointer-events-none absolute left-2 size-3.5" />
        <input
          ref={searchRef}
          type="text"
          aria-label="Search this folder"
          placeholder="Search this folder"
          spellCheck={false}
          autoComplete="off"
          value={search}
          // The right end is kept free for the count and the clear button only while they show,
          // so the placeholder has the whole box.
          className={mergeClassNames(
            "bg-background/60 focus:border-primary/60 focus:bg-background h-6 w-full min-w-0 rounded-md border pl-7 text-xs outline-none",
            search === "" ? "pr-2" : "pr-14",
          )}
          onChange={(event) => onSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            onSearch("");
            // The keys go back to the view, never to the page itself.
            if (onLeaveSearch) onLeaveSearch();
            else event.currentTarget.blur();
          }}
        />
        {search !== "" && (
          <div className="absolute right-0 flex items-center gap-0.5">
            <span data-testid="search-matches" className="text-muted-foreground tabular font-mono text-[10px]">
              {matches}
            </span>
            <Button
              variant="ghost"
              size="icon"
              className="size-6"
              aria-label="Clear the search"
              title="Clear the search"
              onClick={() => {
                onSearch("");
                // The button goes with the text: the keys go back to the view, as from Escape.
                onLeaveSearch?.();
              }}
            >
              <X aria-hidden="true" />
            </Button>
          </div>
        )}
      </div>
      <div role="group" aria-label="View" className="flex shrink-0 items-center gap-0.5">
        <ViewModeButton label="List" icon={<Rows3 aria-hidden="true" />} active={view === "list"} onClick={() => onViewChange("list")} />
        <ViewModeButton label="Grid" icon={<LayoutGrid aria-hidden="true" />} active={view === "grid"} onClick={() => onViewChange("grid")} />
        <ViewModeButton label="Columns" icon={<Columns3 aria-hidden="true" />} active={view === "columns"} onClick={() => onViewChange("columns")} />
      </div>
    </div>
  );
}
