import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DeviceHeader, type DeviceHeaderProps } from "../../src/views/DeviceHeader";

function setup(overrides: Partial<DeviceHeaderProps> = {}) {
  const props: DeviceHeaderProps = {
    deviceInfo: null,
    connected: false,
    hasStorage: false,
    hasFolder: false,
    loading: false,
    scanning: false,
    busy: false,
    currentFolderName: "",
    onScan: vi.fn(),
    onConnect: vi.fn(),
    onEject: vi.fn(),
    onUpload: vi.fn(),
    onNewFolder: vi.fn(),
    ...overrides,
  };
  render(<DeviceHeader {...props} />);
  return props;
}

const galaxy = { manufacturer: "samsung", model: "SM-S918B", serial_number: "R5CW1234", device_version: "S918BXXU1", can_move: true };

describe("DeviceHeader", () => {
  it.each([
    [{ hasStorage: true, connected: true }, "Connected"],
    [{ hasStorage: false, connected: true }, "Not sharing files"],
    [{ hasStorage: false, connected: false }, "No Device"],
    [{ hasStorage: false, connected: true, dropped: true }, "Connection dropped"],
    [{ hasStorage: false, connected: false, dropped: true }, "Connection dropped"],
  ])("status badge for %j reads %j", (flags, text) => {
    setup(flags);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("names the device and keeps the model code, serial and firmware behind the disclosure", () => {
    setup({ deviceInfo: galaxy, connected: true, hasStorage: true });
    expect(screen.getByText("Samsung Galaxy S23 Ultra")).toBeInTheDocument();
    const summary = screen.getByText("· details").closest("summary")!;
    expect(summary).toHaveTextContent("SM-S918B· details");
    expect(screen.getByText("R5CW1234")).toBeInTheDocument();
    expect(screen.getByText("Firmware").nextElementSibling).toHaveTextContent("S918BXXU1");
  });

  it("without a marketing name the summary reads Device details", () => {
    setup({ deviceInfo: { ...galaxy, manufacturer: " SAMSUNG ", model: "SM-Q100B" } });
    expect(screen.getByText("Samsung SM-Q100B")).toBeInTheDocument();
    expect(screen.getByText("Device details").tagName).toBe("SUMMARY");
  });

  it("a present device without storages enables Connect and hides the folder buttons", async () => {
    const props = setup({ connected: true });
    await userEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(props.onConnect).toHaveBeenCalledOnce();
    for (const name of ["New folder", "Upload…", "Eject"]) expect(screen.queryByRole("button", { name })).toBeNull();
  });

  it("a held connection offers Connect and Eject, present or not, and no folder buttons", async () => {
    for (const connected of [false, true]) {
      const props = setup({ deviceInfo: galaxy, connected, dropped: true });
      await userEvent.click(screen.getByRole("button", { name: "Connect" }));
      await userEvent.click(screen.getByRole("button", { name: "Eject" }));
      expect(props.onConnect).toHaveBeenCalledOnce();
      expect(props.onEject).toHaveBeenCalledOnce();
      for (const name of ["New folder", "Upload…"]) expect(screen.queryByRole("button", { name })).toBeNull();
      cleanup();
    }
  });

  it("with storages but no folder tab, New folder and Upload are disabled and Eject is not", () => {
    setup({ connected: true, hasStorage: true, hasFolder: false });
    expect(screen.getByRole("button", { name: "New folder" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Upload…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Eject" })).toBeEnabled();
  });

  it("names the upload target and runs each action", async () => {
    const props = setup({ connected: true, hasStorage: true, hasFolder: true, currentFolderName: "DCIM" });
    await userEvent.click(screen.getByRole("button", { name: "Upload to DCIM…" }));
    await userEvent.click(screen.getByRole("button", { name: "New folder" }));
    await userEvent.click(screen.getByRole("button", { name: "Eject" }));
    await userEvent.click(screen.getByRole("button", { name: "Scan" }));
    expect([props.onUpload, props.onNewFolder, props.onEject, props.onScan].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1, 1, 1]);
  });

  it.each([
    [{ loading: true }, ["Scan", "Connect", "Eject"], ["New folder"]],
    [{ busy: true }, ["New folder", "Upload to DCIM…"], ["Scan", "Connect", "Eject"]],
    [{ scanning: true }, ["Scan"], ["Connect", "Eject"]],
  ])("with %j disables %j and leaves %j", (flags, disabled, enabled) => {
    setup({ connected: true, hasStorage: true, hasFolder: true, currentFolderName: "DCIM", ...flags });
    for (const name of disabled) expect(screen.getByRole("button", { name })).toBeDisabled();
    for (const name of enabled) expect(screen.getByRole("button", { name })).toBeEnabled();
  });

  it("spins the Scan icon while scanning", () => {
    setup({ scanning: true });
    expect(screen.getByRole("button", { name: "Scan" }).querySelector("[data-icon=scan]")).toHaveClass("animate-spin");
  });
});
