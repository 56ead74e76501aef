import { describe, expect, it } from 'vitest';
import { cardPlacement, newCard } from './cards';
import type { CardListName, Workspace } from './types';

const base: Workspace = { id: 'w', name: 'w', cwd: '/projeto', instructions: '', nodes: [], edges: [] };
const at = (x: number) => ({ id: `n${x}`, type: 'terminal', dragHandle: '.terminal-drag', position: { x, y: 0 }, data: {} }) as never;
const card = (y: number, height?: number) => ({ id: `c${y}`, position: { x: 0, y }, links: [], ...(height ? { size: { width: 1, height } } : {}) });

describe('cardPlacement', () => {
  it.each<[string, Partial<Workspace>, CardListName, { x: number; y: number }]>([
    ['an empty workspace', {}, 'folders', { x: -330, y: 120 }],
    ['instances right of 0', { nodes: [at(70), at(780)] }, 'notes', { x: -330, y: 120 }],
    ['an instance left of 0', { nodes: [at(-100), at(70)] }, 'browsers', { x: -790, y: 120 }],
    ['a chat', {}, 'chats', { x: -470, y: 120 }],
    ['a log', {}, 'logs', { x: -610, y: 120 }],
    ['an API', {}, 'apis', { x: -690, y: 120 }],
    ['a memory card', { memory: { position: { x: 0, y: 200 }, workspace: '', project: '', links: {} } }, 'codes', { x: -330, y: 370 }],
    ['cards with and without a size', { notes: [card(100)] as never, logs: [card(300, 380)] as never }, 'dockers', { x: -330, y: 720 }],
  ])('below and left of what is there: %s', (_name, extra, list, expected) => {
    expect(cardPlacement({ ...base, ...extra }, list)).toEqual(expected);
  });
});

describe('newCard', () => {
  it('takes the workspace folder where the kind has one', () => {
    expect(newCard(base, 'logs')).toMatchObject({ cwd: '/projeto', source: 'command', notify: true, links: [] });
    expect(newCard(base, 'codes')).toMatchObject({ path: '/projeto' });
    expect(newCard(base, 'dockers')).toMatchObject({ cwd: '/projeto', write: false });
  });
});
