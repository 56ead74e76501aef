import { Channel, invoke } from '../bridge';

// Calls a streaming command with a fresh channel as `onEvent`; the handler gets
// the back end's messages in the order sent. The channel is closed when the call
// settles unless the stream outlives the call (a terminal's output).
export function invokeWithChannel<T, M>(
  cmd: string,
  args: Record<string, unknown>,
  onMessage: (message: M) => void,
  closeOnSettle: boolean,
): { result: Promise<T>; channel: Channel<M> } {
  const channel = new Channel<M>();
  channel.onmessage = onMessage;
  const result = invoke<T>(cmd, { ...args, onEvent: channel });
  if (closeOnSettle) result.then(() => channel.close(), () => channel.close());
  return { result, channel };
}
