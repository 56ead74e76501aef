import { describe, expect, it } from 'vitest';
import type { ApiCard } from '../model/types';
import {
  agentsUsingText,
  emptyRequest,
  historyAdd,
  historyCountText,
  requestCall,
  requestChanged,
  requestDeletable,
  requestDelete,
  requestFollowing,
  requestSave,
  sizeText,
  statusClass,
  type ApiCallLogEntry,
} from './api_card_model';

const card = (requests: unknown[] = []) => ({ id: 'c1', requests }) as unknown as ApiCard;

describe('saved requests', () => {
  it('names an unnamed request by its method and path, "/" for none', () => {
    const { requests, saved } = requestSave(card(), emptyRequest());
    expect(saved.name).toBe('GET /');
    expect(requests).toEqual([saved]);
    expect(saved.id).not.toBeNull();
  });

  it('replaces a saved request in place and appends an unsaved one', () => {
    const first = requestSave(card(), { ...emptyRequest(), name: ' Listar ', path: '/a' }).saved;
    expect(first.name).toBe('Listar');
    const replaced = requestSave(card([first]), { ...first, method: 'POST' });
    expect(replaced.requests).toEqual([{ ...first, method: 'POST' }]);
    expect(requestChanged(card([first]), first)).toBe(false);
    expect(requestChanged(card([first]), { ...first, body: 'x' })).toBe(true);
    const other = requestSave(card([first]), { ...first, id: 'gone' });
    expect(other.requests).toHaveLength(2);
  });

  it('a saved request edited in the card keeps what another page changed in it meanwhile, row by row', () => {
    const row = (id: string, key: string, value: string) => ({ id, key, value, enabled: true });
    const shown = { id: 'a', name: 'Listar', method: 'GET', path: '/a', headers: [row('h1', 'X-A', '1'), row('h2', 'X-B', '2'), row('h3', 'X-C', '3')], body: '', description: '' };
    // Another page changed the body and X-B, and added X-D.
    const now = { ...shown, body: 'deles', headers: [row('h1', 'X-A', '1'), row('h2', 'X-B', 'deles'), row('h3', 'X-C', '3'), row('h4', 'X-D', '4')] };
    // The user changed the path and X-A, removed X-C and added X-E.
    const mine = { ...shown, path: '/b', headers: [row('h1', 'X-A', 'meu'), row('h2', 'X-B', '2'), row('h5', 'X-E', '5')] };
    const { saved } = requestSave(card([now]), mine, shown);
    expect(saved).toEqual({
      ...shown,
      path: '/b',
      body: 'deles',
      headers: [row('h1', 'X-A', 'meu'), row('h2', 'X-B', 'deles'), row('h4', 'X-D', '4'), row('h5', 'X-E', '5')],
    });
  });

  it('the request in the editor follows another page’s save of it where the user changed nothing since it showed', () => {
    const row = (id: string, key: string, value: string) => ({ id, key, value, enabled: true });
    const shown = { id: 'a', name: 'Listar', method: 'GET', path: '/a', headers: [row('h1', 'X-A', '1'), row('h2', 'X-B', '2')], body: '', description: '' };
    // Another page saved new headers, a body and a name.
    const stored = { ...shown, name: 'Listar todos', body: 'deles', headers: [row('h1', 'X-A', 'deles'), row('h2', 'X-B', 'deles'), row('h3', 'X-C', '3')] };
    expect(requestFollowing(shown, shown, stored)).toEqual(stored);
    // The user had changed the path and X-B, and added X-E: those stay, for their save.
    const mine = { ...shown, path: '/b', headers: [row('h1', 'X-A', '1'), row('h2', 'X-B', 'meu'), row('h5', 'X-E', '5')] };
    expect(requestFollowing(mine, shown, stored)).toEqual({
      ...stored,
      path: '/b',
      headers: [row('h1', 'X-A', 'deles'), row('h2', 'X-B', 'meu'), row('h3', 'X-C', '3'), row('h5', 'X-E', '5')],
    });
  });

  it.each([
    ['a saved request', [{ id: 'a' }], { ...emptyRequest(), id: 'a' }, true],
    ['an unsaved request being written', [], { ...emptyRequest(), path: '/pedidos' }, true],
    ['the empty editor with nothing saved', [], emptyRequest(), false],
  ])('"Excluir" has something to do with %s', (_name, requests, request, deletable) => {
    expect(requestDeletable(card(requests), request)).toBe(deletable);
  });

  it('deleting edits the first one left, or the empty request', () => {
    const a = { id: 'a', name: 'A', method: 'GET', path: '', headers: [], body: '', description: '' };
    expect(requestDelete(card([a]), 'a')).toEqual({ requests: [], next: emptyRequest() });
  });

  it.each([
    ['GET', ''],
    ['HEAD', ''],
    ['DELETE', 'x'],
    ['OPTIONS', 'x'],
  ])('%s sends body %j', (method, body) => {
    expect(requestCall({ ...emptyRequest(), method, body: 'x' }).body).toBe(body);
  });
});

describe('texts', () => {
  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1_048_576, '1.0 MB'],
  ])('size %d is %s', (size, text) => expect(sizeText(size)).toBe(text));

  it.each([
    [200, 'ok'],
    [302, 'redirect'],
    [404, 'warn'],
    [500, 'failed'],
    [0, 'failed'],
  ] as const)('status %d is %s', (status, text) => expect(statusClass(status)).toBe(text));

  it('counts calls and agents', () => {
    expect(historyCountText(0)).toBe('Nenhuma chamada ainda');
    expect(historyCountText(1)).toBe('1 chamada nesta sessão do Kestrova');
    expect(agentsUsingText(2)).toBe('2 agentes usam esta API');
  });
});

describe('history', () => {
  const entry = (n: number, agent = false) => ({ id: `e${n}`, agent }) as ApiCallLogEntry;

  it('keeps the newest 50, newest first, counting unseen agent calls', () => {
    let view = { entries: [] as ApiCallLogEntry[], unseen: 0 };
    for (let n = 1; n <= 51; n++) view = historyAdd(view, entry(n, n % 2 === 0), false);
    expect(view.entries).toHaveLength(50);
    expect(view.entries[0].id).toBe('e51');
    expect(view.entries[49].id).toBe('e2');
    expect(view.unseen).toBe(25);
    expect(historyAdd(view, entry(52, true), true).unseen).toBe(0);
  });
});
