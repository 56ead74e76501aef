import { describe, expect, it, vi } from 'vitest';
import { Channel } from './bridge';
import type { ConnectionChanged, ConnectionState, Incoming, Receive } from '../transport';

describe('Channel', () => {
  it.each([
    ['in order', [0, 1, 2]],
    ['early message held back', [1, 0, 2]],
    ['reversed', [2, 1, 0]],
  ])('delivers %s in sequence', (_name, arrival) => {
    const channel = new Channel<number>();
    const seen: number[] = [];
    channel.onmessage = (message) => seen.push(message);
    arrival.forEach((seq) => channel.deliver(seq, seq));
    expect(seen).toEqual([0, 1, 2]);
    channel.close();
  });
});

// A bridge of its own (the module keeps its state) over a transport the test
// drives: what the page sends, and the connection's changes.
async function connectedBridge() {
  vi.resetModules();
  const bridge = await import('./bridge');
  const sent: { type: string; [key: string]: unknown }[] = [];
  let receive: Receive = () => {};
  let changed: ConnectionChanged = () => {};
  bridge.bridgeConnect((r, c) => {
    receive = r;
    changed = c;
    return {
      call: (id, cmd, args) => sent.push({ type: 'call', id, cmd, args }),
      ack: (channel, bytes) => sent.push({ type: 'ack', channel, bytes }),
      callRaw: () => {},
      signal: (type) => sent.push({ type }),
      nativeDialogs: false,
      dialog: () => Promise.resolve(null),
      devtoolsAddress: (relay) => relay,
    };
  });
  changed('connected');
  const flush = () => new Promise((resolve) => setTimeout(resolve));
  return { bridge, sent, receive: (message: Incoming) => receive(message), changed: (state: ConnectionState) => changed(state), flush };
}

describe('acknowledgements', () => {
  it('tell the back end, once per task, what the page took in of each channel', async () => {
    const { bridge, sent, receive, flush } = await connectedBridge();
    const channel = new bridge.Channel<Uint8Array>();
    const got: Uint8Array[] = [];
    channel.onmessage = (bytes) => got.push(bytes);
    receive({ type: 'channel', channel: channel.id, seq: 0, bytes: new Uint8Array(100) });
    receive({ type: 'channel', channel: channel.id, seq: 1, bytes: new Uint8Array(50) });
    await flush();
    expect(sent).toEqual([]);
    bridge.acknowledge(got[0], 60);
    bridge.acknowledge(got[0], 40);
    bridge.acknowledge(got[1], 50);
    bridge.acknowledge(new Uint8Array(7), 7);
    await flush();
    expect(sent).toEqual([{ type: 'ack', channel: channel.id, bytes: 150 }]);
  });

  it('come at once for bytes no channel takes in', async () => {
    const { sent, receive, flush } = await connectedBridge();
    receive({ type: 'channel', channel: 99, seq: 0, bytes: new Uint8Array(30) });
    await flush();
    expect(sent).toEqual([{ type: 'ack', channel: 99, bytes: 30 }]);
  });
});

describe('a lost connection', () => {
  it('fails the calls in flight and every call until it is back, then takes the channels up again', async () => {
    const { bridge, sent, receive, changed, flush } = await connectedBridge();
    const seen: ConnectionState[] = [];
    bridge.onConnectionChange(() => seen.push(bridge.connectionState()));
    bridge.pageReady();
    const channel = new bridge.Channel<Uint8Array>();
    const got: Uint8Array[] = [];
    channel.onmessage = (bytes) => got.push(bytes);
    let reconnected = 0;
    channel.onreconnect = () => reconnected++;
    receive({ type: 'channel', channel: channel.id, seq: 0, bytes: new Uint8Array(10) });
    const inFlight = bridge.invoke('default_directory');

    changed('disconnected');
    await expect(inFlight).rejects.toBe('A conexão com o backend local caiu antes da resposta.');
    await expect(bridge.invoke('default_directory')).rejects.toBe(
      'Sem conexão com o backend local. Aguarde a reconexão e tente de novo.',
    );
    sent.length = 0;
    changed('connected');
    expect(seen).toEqual(['disconnected', 'connected']);
    expect(reconnected).toBe(1);
    // Events wait for a ready page on the new connection too.
    expect(sent).toEqual([{ type: 'ready' }]);
    // Bytes of the old connection are not acknowledged on the new one.
    bridge.acknowledge(got[0], 10);
    channel.restart();
    receive({ type: 'channel', channel: channel.id, seq: 0, bytes: new Uint8Array(4) });
    bridge.acknowledge(got[1], 4);
    await flush();
    expect(sent.slice(1)).toEqual([{ type: 'ack', channel: channel.id, bytes: 4 }]);
  });
});
