import { render, screen } from "@testing-library/react";
import { Button } from "../src/components/ui/Button";
import { buttonStyles } from "../src/lib/buttonStyles";
import { mergeClassNames } from "../src/lib/classNames";

describe("mergeClassNames", () => {
  it("keeps the later of two conflicting utilities, in the later place", () => {
    expect(mergeClassNames(["px-3", "h-7"], ["text-xs", "px-2"])).toBe("h-7 text-xs px-2");
    expect(mergeClassNames("bg-card border", "bg-primary")).toBe("border bg-primary");
  });

  it("drops false, null, undefined, 0 and empty texts without double blanks", () => {
    expect(mergeClassNames("a", false, null, undefined, 0, "", { b: true, c: false }, ["d", [null, "e"]])).toBe("a b d e");
  });
});

describe("buttonStyles", () => {
  const classes = (text: string) => text.split(" ");

  it("defaults to the outline look at the default size", () => {
    expect(buttonStyles({})).toBe(buttonStyles({ variant: "outline", size: "default" }));
    expect(buttonStyles({ variant: "ghost" })).toBe(buttonStyles({ variant: "ghost", size: "default" }));
  });

  it("each look and size adds its own classes to the same base", () => {
    const ghostIcon = classes(buttonStyles({ variant: "ghost", size: "icon" }));
    const outline = classes(buttonStyles({}));
    const shared = ghostIcon.filter((c) => outline.includes(c));
    expect(shared.length).toBeGreaterThan(0);
    expect(ghostIcon).not.toEqual(outline);
    expect(ghostIcon).not.toContain("border");
  });

  it("null adds nothing for its group", () => {
    const noLook = classes(buttonStyles({ variant: null, size: "sm" }));
    for (const variant of ["default", "outline", "ghost", "destructive"] as const) {
      const styled = classes(buttonStyles({ variant, size: "sm" }));
      expect(styled).toEqual(expect.arrayContaining(noLook));
      expect(styled.length).toBeGreaterThan(noLook.length);
    }
    const noSize = classes(buttonStyles({ variant: "outline", size: null }));
    for (const size of ["default", "sm", "icon"] as const) {
      const sized = classes(buttonStyles({ variant: "outline", size }));
      expect(sized).toEqual(expect.arrayContaining(noSize));
      expect(sized.length).toBeGreaterThan(noSize.length);
    }
  });
});

describe("Button", () => {
  it("a caller's class wins over the look's conflicting one and keeps the rest", () => {
    render(
      <Button size="sm" className="px-4 bg-destructive">
        Go
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    expect(button).toHaveClass("px-4", "bg-destructive", "h-6", "border");
    expect(button).not.toHaveClass("px-2");
    expect(button).not.toHaveClass("bg-card");
    expect(button).toHaveAttribute("type", "button");
  });

  it("with no class of the caller's it carries the look and size as they are", () => {
    render(<Button variant="ghost" size="icon" aria-label="Close" />);
    expect(screen.getByRole("button", { name: "Close" }).className).toBe(buttonStyles({ variant: "ghost", size: "icon" }));
  });
});
