// A stand-in for the page bridge in unit tests: records every call and
// registration and lets the test answer calls and deliver events.
// Use with: const bridge = await vi.hoisted(() => import('<path>/testing/fake_bridge'));
//           vi.mock('<path>/bridge', () => bridge);
import { vi } from 'vitest';
import type * as Bridge from '../commands/bridge';

export { deferred } from './deferred';

const actual = await vi.importActual<typeof Bridge>('../commands/bridge');

export const Channel = actual.Channel;
export const KEPT_OFFLINE = actual.KEPT_OFFLINE;
export const isShell = () => true;
// The back end answers throughout.
export const offline = () => false;
export const whenConnected = () => Promise.resolve();

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
  headers?: Record<string, string>;
}

type Answer = (call: RecordedCall) => Promise<unknown>;
type DialogAnswer = (request: object) => Promise<string | null>;

export const fake = {
  calls: [] as RecordedCall[],
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  registrations: [] as string[],
  answer: (() => Promise.resolve(null)) as Answer,
  // The file dialogs asked for, and the user's answer (cancel unless set).
  dialogs: [] as object[],
  dialogAnswer: (() => Promise.resolve(null)) as DialogAnswer,
  reset() {
    this.calls = [];
    this.listeners.clear();
    this.registrations = [];
    this.answer = () => Promise.resolve(null);
    this.dialogs = [];
    this.dialogAnswer = () => Promise.resolve(null);
  },
  emit(event: string, payload: unknown) {
    this.listeners.get(event)?.forEach((handler) => handler(payload));
  },
  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  },
  reconnectListeners: new Set<() => void>(),
  // A connection opened again after it was lost.
  reconnect() {
    this.reconnectListeners.forEach((listener) => listener());
  },
};

export function onReconnect(listener: () => void): () => void {
  fake.reconnectListeners.add(listener);
  return () => void fake.reconnectListeners.delete(listener);
}

function record<T>(call: RecordedCall): Promise<T> {
  // Channels travel as their reference, as on the wire.
  fake.calls.push({ ...call, args: JSON.parse(JSON.stringify(call.args)) });
  return fake.answer(call) as Promise<T>;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return record<T>({ cmd, args });
}

export function invokeRaw<T>(cmd: string, body: ArrayBuffer, headers: Record<string, string>): Promise<T> {
  return record<T>({ cmd, args: { bytes: body.byteLength }, headers });
}

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  fake.registrations.push(event);
  const set = fake.listeners.get(event) ?? new Set();
  fake.listeners.set(event, set);
  const member = handler as (payload: unknown) => void;
  set.add(member);
  return () => void set.delete(member);
}

export function pageReady(): void {}

export const hasNativeDialogs = () => true;
export const devtoolsAddress = (relay: string) => relay;

export function openDialog(request: object): Promise<string | null> {
  fake.dialogs.push(request);
  return fake.dialogAnswer(request);
}

