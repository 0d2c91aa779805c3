import { buttonStyles } from "../src/lib/buttonStyles";
import { mergeClassNames } from "../src/lib/classNames";

const base =
  "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-md text-xs font-medium transition-colors disabled:pointer-events-none disabled:opacity-45 [&_svg]:pointer-events-none [&_svg]:size-3.5 [&_svg]:shrink-0";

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
  it("defaults to outline at the default size", () => {
    expect(buttonStyles({})).toBe(`${base} border border-input bg-card hover:bg-secondary h-7 px-3`);
  });

  it("ghost icon", () => {
    expect(buttonStyles({ variant: "ghost", size: "icon" })).toBe(
      `${base} text-muted-foreground hover:bg-secondary hover:text-foreground size-7`,
    );
  });

  it("null adds nothing for its group", () => {
    expect(buttonStyles({ variant: null, size: "sm" })).toBe(`${base} h-6 px-2`);
  });
});
