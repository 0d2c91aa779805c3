import { useEffect, useRef } from "react";
import { Button } from "../components/ui/Button";

interface InlineFormProps {
  value: string;
  label: string;
  placeholder: string;
  submitLabel: string;
  workingLabel: string;
  working: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

function InlineForm(props: InlineFormProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  // The field is disabled while the request runs, which drops the focus; a form still open after it takes the focus back.
  const wasWorking = useRef(props.working);
  useEffect(() => {
    if (wasWorking.current && !props.working) input.current?.focus();
    wasWorking.current = props.working;
  }, [props.working]);
  return (
    <form
      data-slot="inline-form"
      className="bg-secondary/40 flex shrink-0 items-center gap-2 border-b px-4 py-2"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <input
        ref={input}
        type="text"
        value={props.value}
        aria-label={props.label}
        placeholder={props.placeholder}
        disabled={props.working}
        spellCheck={false}
        autoComplete="off"
        className="border-input bg-card focus:border-primary h-7 min-w-0 flex-1 rounded-md border px-2 text-xs outline-none"
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && !props.working) {
            event.preventDefault();
            props.onCancel();
          }
        }}
      />
      <Button type="submit" variant="default" disabled={props.working || props.value.trim() === ""}>
        {props.working ? props.workingLabel : props.submitLabel}
      </Button>
      <Button variant="ghost" disabled={props.working} onClick={props.onCancel}>
        Cancel
      </Button>
    </form>
  );
}

export function RenameForm(props: {
  name: string;
  renaming: boolean;
  onChange: (name: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  return (
    <InlineForm
      value={props.name}
      label="New name"
      placeholder="New name"
      submitLabel="Rename"
      workingLabel="Renaming…"
      working={props.renaming}
      onChange={props.onChange}
      onSubmit={props.onSubmit}
      onCancel={props.onCancel}
    />
  );
}

export function NewFolderForm(props: {
  name: string;
  folder: string;
  creating: boolean;
  onChange: (name: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  return (
    <InlineForm
      value={props.name}
      label="New folder name"
      placeholder={`New folder in ${props.folder}`}
      submitLabel="Create"
      workingLabel="Creating…"
      working={props.creating}
      onChange={props.onChange}
      onSubmit={props.onSubmit}
      onCancel={props.onCancel}
    />
  );
}
