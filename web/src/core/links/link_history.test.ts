import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { linkHistory } from './link_history';

const event = (id: string, kind: string, instanceId: string, payload: Record<string, unknown> = {}, linkId?: string): AgentEvent => ({
  id,
  time: 0,
  kind,
  instanceId,
  linkId,
  payload,
});

const LINK = { id: 'l1', source: 'a', target: 'b' };
const names: Record<string, string> = { a: 'Ana', b: 'Beto' };
const nameOf = (id: string) => names[id];

describe('the link history', () => {
  it('takes the link’s events and the notable events of its ends', () => {
    const history = [
      event('1', 'delivery', 'b', { text: 'entregue' }, 'l1'),
      event('2', 'queued', 'a', { message: 'na fila' }),
      event('3', 'error', 'c', { message: 'outro' }),
      event('4', 'result', 'a', { text: 'pronto' }),
      event('5', 'delivery', 'b', {}, 'l2'),
    ];
    expect(linkHistory(history, LINK, nameOf)).toEqual({
      entries: [
        { id: '1', summary: 'Beto · Contexto entregue', body: 'entregue', open: false },
        { id: '4', summary: 'Ana · Resposta', body: 'pronto', open: false },
      ],
      ownEvents: true,
    });
  });

  it.each<[string, AgentEvent, { summary: string; body: string; open: boolean }]>([
    ['an error opens expanded', event('e', 'error', 'a', { message: 'falhou', text: 'x' }), { summary: 'Ana · Erro', body: 'falhou', open: true }],
    ['a limit opens expanded', event('e', 'limit', 'b', { message: 'limite' }), { summary: 'Beto · Limite atingido', body: 'limite', open: true }],
    [
      'a payload without text shows as JSON',
      event('e', 'review_progress', 'a', { round: 2 }),
      { summary: 'Ana · Progresso das revisões', body: '{\n  "round": 2\n}', open: false },
    ],
    ['an unknown kind of the link keeps its name', event('e', 'approved', 'z', {}, 'l1'), { summary: 'Kestrova · Aprovado', body: '{}', open: true }],
    ['an untitled kind shows the kind', event('e', 'custom_step', 'a', { text: 't' }, 'l1'), { summary: 'Ana · custom_step', body: 't', open: false }],
  ])('%s', (_name, entry, expected) => {
    expect(linkHistory([entry], LINK, nameOf).entries[0]).toMatchObject(expected);
  });

  it('keeps the last 20 entries, oldest first', () => {
    const history = Array.from({ length: 25 }, (_, index) => event(String(index), 'task', 'a', { text: 't' }));
    const { entries, ownEvents } = linkHistory(history, LINK, nameOf);
    expect(entries.map((entry) => entry.id)).toEqual(Array.from({ length: 20 }, (_, index) => String(index + 5)));
    expect(ownEvents).toBe(false);
  });
});
