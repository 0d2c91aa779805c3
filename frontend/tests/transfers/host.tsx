// Renders the transfer hooks the way the App composes them, against the fake
// native side, and exposes what the tests look at.
import { act, render } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../../src/bridge/fake";
import { newFolderTab, newTransfersTab, type Tab } from "../../src/tabs/tabs";
import type { TransferEnv } from "../../src/transfers/env";
import { TransferPanel } from "../../src/transfers/TransferPanel";
import { useFileDrops } from "../../src/transfers/use-file-drops";
import { useTransferEvents } from "../../src/transfers/use-transfer-events";
import { useTransfers, type Transfers } from "../../src/transfers/use-transfers";
import type { FileEntry } from "../../src/bridge";

export const folderTab: Tab = {
  ...newFolderTab(7, [
    { handle: 100, name: "DCIM" },
    { handle: 101, name: "Camera" },
  ]),
  status: "idle",
};
export const transfersTab: Tab = newTransfersTab("completed");

export function file(handle: number, name: string, size = 10): FileEntry {
  return { handle, name, size, is_folder: false, parent: 101 };
}

export function folder(handle: number, name: string, size = 0): FileEntry {
  return { handle, name, size, is_folder: true, parent: 101 };
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}

export interface Setup {
  fake: FakeBridge;
  env: TransferEnv;
  /** `now` drives both clocks; `wallStep` moves the wall clock alone (a clock set back or forward). */
  clock: { now: number; wallStep: number };
  /**
   * The page's Device session; a test raises `value` to end the one a flow started in, and
   * sets `ejected` first when the user ejected it.
   */
  session: { value: number; ejected: boolean };
  readonly t: Transfers;
  readonly dropActive: boolean;
  errors: () => (string | null)[];
  notices: () => (string | null)[];
  lastError: () => string | null | undefined;
  logs: () => { level: string; message: string; fields: Record<string, string> }[];
  logMessages: () => string[];
  setEnv: (patch: Partial<TransferEnv>) => void;
  /** Runs a flow inside act and waits until it has ended. */
  run: (flow: (t: Transfers) => Promise<void> | void) => Promise<void>;
}

export async function setup(patch: Partial<TransferEnv> = {}): Promise<Setup> {
  const fake = installFakeBridge();
  fake.reply("log_from_frontend", null);
  fake.reply("cancel_transfer", null);
  const clock = { now: 1_700_000_000_000, wallStep: 0 };
  const session = { value: 0, ejected: false };
  let env: TransferEnv = {
    activeTab: folderTab,
    currentFolderName: "Camera",
    verifyChecksums: false,
    showHidden: false,
    selectedEntries: [],
    setError: vi.fn(),
    setNotice: vi.fn(),
    deselect: vi.fn(),
    refresh: vi.fn(),
    addTab: vi.fn(),
    currentSession: () => session.value,
    sessionLeftBy: (at) => (at === session.value ? null : session.ejected ? "ejected" : "disconnected"),
    ...patch,
  };
  let current!: Transfers;
  let dropActive = false;
  const now = () => clock.now + clock.wallStep;
  const elapsed = () => clock.now;

  function Host({ env: value }: { env: TransferEnv }) {
    const transfers = useTransfers(value, now, elapsed);
    useTransferEvents(transfers.events);
    dropActive = useFileDrops(transfers.dropPaths);
    current = transfers;
    return <div>{transfers.panelProps && <TransferPanel {...transfers.panelProps} />}</div>;
  }

  const view = render(<Host env={env} />);
  await flush();
  const calls = (fn: unknown) => (fn as ReturnType<typeof vi.fn>).mock.calls.map((call) => call[0] as string | null);
  const logs = () => fake.pageLines();
  return {
    fake,
    get env() {
      return env;
    },
    clock,
    session,
    get t() {
      return current;
    },
    get dropActive() {
      return dropActive;
    },
    errors: () => calls(env.setError),
    notices: () => calls(env.setNotice),
    lastError: () => calls(env.setError).at(-1),
    logs,
    logMessages: () => logs().map((line) => line.message),
    setEnv: (next) => {
      env = { ...env, ...next };
      view.rerender(<Host env={env} />);
    },
    run: async (flow) => {
      await act(async () => {
        await flow(current);
        // Events the fake holds back for after a reply belong to the flow too.
        await fake.settled();
      });
      await flush();
    },
  };
}
