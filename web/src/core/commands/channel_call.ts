import { Channel, invoke } from './bridge';
import type { ChannelCall, CommandCall } from './contract_args';

// Calls a streaming command with a fresh channel as `onEvent`; the handler gets
// the back end's messages in the order sent. The channel is closed when the call
// settles unless the stream outlives the call (a terminal's output).
export function invokeWithChannel<T, M>(...[cmd, args, onMessage, closeOnSettle]: ChannelCall<M>): {
  result: Promise<T>;
  channel: Channel<M>;
} {
  const channel = new Channel<M>();
  channel.onmessage = onMessage;
  const result = invoke<T>(...([cmd, { ...args, onEvent: channel }] as CommandCall));
  if (closeOnSettle) result.then(() => channel.close(), () => channel.close());
  return { result, channel };
}
