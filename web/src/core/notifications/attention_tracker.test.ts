import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { startAttentionTracker, type AttentionMap } from './attention_tracker';

type Step = [instanceId: string, kind: string, payload?: Record<string, unknown>];

function track(steps: Step[]) {
  let handler: (event: AgentEvent) => void = () => {};
  const published: AttentionMap[] = [];
  const tracker = startAttentionTracker(
    (map) => published.push(map),
    (next) => {
      handler = next;
      return () => (handler = () => {});
    },
  );
  const run = (more: Step[]) =>
    more.forEach(([instanceId, kind, payload = {}]) => handler({ id: kind, time: 0, kind, instanceId, payload }));
  run(steps);
  return { tracker, published, run, last: () => published[published.length - 1] };
}

describe('the attention map', () => {
  it.each<[string, Step[], AttentionMap]>([
    ['a stopped flow waits for the user', [['a', 'needs_attention']], { a: 'question' }],
    ['a flow limit waits for the user', [['a', 'limit']], { a: 'question' }],
    ['a failed turn', [['a', 'result', { error: true }]], { a: 'error' }],
    ['a tool without a login waits for the user', [['a', 'login_required', {}], ['a', 'result', { error: true, loginRequired: true }]], { a: 'question' }],
    ['a session error', [['a', 'error']], { a: 'error' }],
    ['an open approval outranks an error', [['a', 'error'], ['a', 'approval', { requestId: 'r1' }]], { a: 'question' }],
    ['an answered approval', [['a', 'approval', { requestId: 'r1' }], ['a', 'approval_resolved', { requestId: 'r1' }]], {}],
    ['a new task clears the mark', [['a', 'error'], ['a', 'task']], {}],
    ['a closed session forgets everything', [['a', 'approval', { requestId: 'r1', worker: 'w' }], ['a', 'closed']], {}],
    [
      'leaving the approval state ends the turn’s approvals',
      [['a', 'approval', { requestId: 'r1' }], ['a', 'state', { state: 'working' }]],
      {},
    ],
    [
      'a worker’s approval outlives the session’s state',
      [['a', 'approval', { requestId: 'r1', worker: 'w1' }], ['a', 'state', { state: 'idle' }], ['a', 'task']],
      { a: 'question' },
    ],
    ['instances are apart', [['a', 'error'], ['b', 'limit']], { a: 'error', b: 'question' }],
  ])('%s', (_name, steps, expected) => {
    expect(track(steps).last()).toEqual(expected);
  });

  it.each<[string, Step[]]>([
    ['a cancelled turn', [['a', 'result', { error: true, cancelled: true }]]],
    ['a successful turn', [['a', 'result', {}]]],
    ['the approval state', [['a', 'state', { state: 'approval' }]]],
    ['a state change with no approvals to end', [['a', 'state', { state: 'idle' }]]],
    ['streamed text', [['a', 'text', { text: 'oi' }]]],
  ])('publishes nothing for %s', (_name, steps) => {
    expect(track(steps).published).toEqual([]);
  });

  it('clears the marks of seen instances and keeps their open approvals', () => {
    const { tracker, last, published } = track([
      ['a', 'error'],
      ['b', 'needs_attention'],
      ['c', 'limit'],
      ['c', 'approval', { requestId: 'r1' }],
    ]);
    tracker.seen(['a', 'c']);
    expect(last()).toEqual({ b: 'question', c: 'question' });
    const count = published.length;
    tracker.seen(['a']);
    expect(published).toHaveLength(count);
  });

  it('ignores events after stop', () => {
    const { tracker, run, published } = track([]);
    tracker.stop();
    run([['a', 'error']]);
    expect(published).toEqual([]);
  });
});
