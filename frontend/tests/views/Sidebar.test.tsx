import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Sidebar, type SidebarProps } from "../../src/views/Sidebar";
import type { StorageListing } from "../../src/views/types";

const GB = 1_000_000_000;
const storage = (over: Partial<StorageListing>): StorageListing => ({
  id: 65537,
  description: "Internal shared storage",
  total_capacity: 100 * GB,
  free_space: 50 * GB,
  is_writable: true,
  ...over,
});

function setup(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    storages: [],
    currentStorage: null,
    loading: false,
    completedCount: 0,
    verifiedCount: 0,
    onSelectStorage: vi.fn(),
    onOpenTransfers: vi.fn(),
    collapsed: false,
    onToggle: vi.fn(),
    ...overrides,
  };
  render(<Sidebar {...props} />);
  return props;
}

describe("Sidebar", () => {
  it("without storages says so and the Transfers buttons still work", async () => {
    const props = setup();
    expect(screen.getByText("No Storage yet")).toBeInTheDocument();
    await userEvent.click(screen.getByTitle("Show completed transfers in a new tab"));
    await userEvent.click(screen.getByTitle("Show verified transfers in a new tab"));
    expect(props.onOpenTransfers).toHaveBeenNthCalledWith(1, "completed");
    expect(props.onOpenTransfers).toHaveBeenNthCalledWith(2, "verified");
  });

  it.each([
    ["7 GB free (93 %)", 100 * GB, 7 * GB, true, "93%"],
    ["8 GB free (92 %)", 100 * GB, 8 * GB, false, "92%"],
    ["a total of 0", 0, 0, true, "100%"],
  ])("usage bar with %s", (_name, total, free, warn, width) => {
    setup({ storages: [storage({ total_capacity: total, free_space: free })] });
    const fill = screen.getByTestId("usage-fill");
    expect(fill.hasAttribute("data-warn")).toBe(warn);
    expect(fill).toHaveClass(warn ? "bg-warn" : "bg-primary");
    expect(fill.style.width).toBe(width);
  });

  it("a zero-capacity storage reads 0 B free of 0 B; a read-only one says so", () => {
    setup({ storages: [storage({ total_capacity: 0, free_space: 0, is_writable: false })] });
    expect(screen.getByText("0 B free of 0 B")).toBeInTheDocument();
    expect(screen.getByText("read-only")).toBeInTheDocument();
  });

  it("opens a storage and marks the current one", async () => {
    const storages = [storage({ id: 1, description: "Phone" }), storage({ id: 2, description: "SD card" })];
    const props = setup({ storages, currentStorage: 2 });
    const phone = screen.getByTitle("Open Phone in a new tab");
    await userEvent.click(phone);
    expect(props.onSelectStorage).toHaveBeenCalledWith(1);
    expect(screen.getByTitle("Open SD card in a new tab")).toHaveAttribute("aria-current", "true");
    expect(phone).not.toHaveAttribute("aria-current");
  });

  it("while loading the storage rows are disabled, the Transfers buttons and the toggle are not", () => {
    setup({ storages: [storage({})], loading: true });
    expect(screen.getByTitle("Open Internal shared storage in a new tab")).toBeDisabled();
    expect(screen.getByTitle("Show completed transfers in a new tab")).toBeEnabled();
    expect(screen.getByRole("button", { name: "Hide sidebar" })).toBeEnabled();
  });

  it("with no active folder tab no storage is current", () => {
    setup({ storages: [storage({})], currentStorage: null });
    expect(screen.getByTitle("Open Internal shared storage in a new tab")).not.toHaveAttribute("aria-current");
  });

  it.each([
    [0, 5, "quiet", "quiet"],
    [3, 5, "accent", "quiet"],
  ])("%i completed and %i verified: pills %s and %s", (completed, verified, completedTone, verifiedTone) => {
    setup({ completedCount: completed, verifiedCount: verified });
    const pill = (title: string) => within(screen.getByTitle(title)).getByText(/^\d+$/);
    expect(pill("Show completed transfers in a new tab")).toHaveAttribute("data-tone", completedTone);
    expect(pill("Show completed transfers in a new tab")).toHaveTextContent(String(completed));
    expect(pill("Show verified transfers in a new tab")).toHaveAttribute("data-tone", verifiedTone);
  });

  it("collapsed, shows only the toggle", async () => {
    const props = setup({ collapsed: true, storages: [storage({})] });
    const toggle = screen.getByRole("button", { name: "Show sidebar" });
    expect(toggle).toHaveAttribute("title", "Show sidebar (Ctrl+Alt+S)");
    expect(screen.getAllByRole("button")).toHaveLength(1);
    await userEvent.click(toggle);
    expect(props.onToggle).toHaveBeenCalledOnce();
  });

  it("expanded, the toggle hides the sidebar", () => {
    setup();
    expect(screen.getByRole("button", { name: "Hide sidebar" })).toHaveAttribute("title", "Hide sidebar (Ctrl+Alt+S)");
  });
});
