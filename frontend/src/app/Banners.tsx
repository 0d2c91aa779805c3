import { X } from "lucide-react";
import { Button } from "../components/ui/Button";
import { mergeClassNames } from "../lib/classNames";

interface BannerProps {
  text: string;
  onDismiss: () => void;
}

function Banner({ text, onDismiss, role, tone }: BannerProps & { role: "alert" | "status"; tone: string }) {
  return (
    <div
      role={role}
      data-slot={role === "alert" ? "error-banner" : "notice-banner"}
      className={mergeClassNames("flex shrink-0 items-start gap-2 border-b px-4 py-2 text-xs leading-relaxed", tone)}
    >
      {/* A name without spaces in the words breaks where it must, never widening the page. */}
      <p className="min-w-0 flex-1 select-text [overflow-wrap:anywhere]">{text}</p>
      <Button variant="ghost" size="icon" aria-label="Dismiss message" title="Dismiss message" onClick={onDismiss}>
        <X aria-hidden="true" />
      </Button>
    </div>
  );
}

export function ErrorBanner(props: BannerProps) {
  return <Banner {...props} role="alert" tone="border-destructive/40 bg-danger-subtle text-destructive" />;
}

export function NoticeBanner(props: BannerProps) {
  return <Banner {...props} role="status" tone="border-warn/40 bg-warn-subtle text-warn" />;
}
