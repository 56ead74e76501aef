import { describe, expect, it } from 'vitest';
import { lostMessage, snapshot_rebase, type RebaseOptions, type ReplacedValue, type ValuePath } from './snapshot_rebase';
import type { InstanceNode, LinkEdge, NoteCard, Workspace, WorkspaceSnapshot } from './types';

const node = (id: string, x = 0, name = `Agente ${id}`): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y: 100 },
  data: { name, tool: 'claude', role: 'Livre', instructions: '', cwd: '/p' },
});
const edge = (id: string, source: string, target: string): LinkEdge => ({
  id,
  source,
  target,
  type: 'link',
  label: 'contexto · manual',
  animated: false,
  data: {} as never,
});
const note = (id: string, title: string): NoteCard => ({ id, title, body: '', position: { x: -300, y: 120 }, links: [] });
const workspace = (id: string, change: Partial<Workspace> = {}): Workspace => ({
  id,
  name: `Projeto ${id}`,
  cwd: '/p',
  instructions: '',
  nodes: [node('n1'), node('n2')],
  edges: [edge('e1', 'n1', 'n2')],
  ...change,
});
const snapshot = (workspaces: Workspace[], change: Partial<WorkspaceSnapshot> = {}): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  active: workspaces[0].id,
  theme: 'dark',
  accent: 'lime',
  workspaces,
  ...change,
});
const base = snapshot([workspace('w1')]);
// Another page removed the card `id` of w1 after it was stored.
const removed = (id: string) => (path: ValuePath) => path.join('/') === `workspaces/w1/notes/${id}`;
const memory = (x: number) => ({ position: { x, y: 9 }, workspace: 'k', project: 'p', links: {} });
const moved = (x: number) => [node('n1', x), node('n2')];

// Each row: what this page holds and what another page stored, both made
// from `base` (or `from`), and what this page ends with.
const rows: {
  name: string;
  from?: WorkspaceSnapshot;
  mine: WorkspaceSnapshot;
  theirs: WorkspaceSnapshot;
  expected: WorkspaceSnapshot;
  lost?: string[];
  // Texts of the other page this page's change replaced.
  replaced?: ReplacedValue[];
  // Whose change is the later one where both changed a value (this page's
  // unless it held it away), what its unanswered save sent, and when the
  // stored values were changed.
  options?: RebaseOptions;
  // Where a text of this page's gave way.
  yielded?: ValuePath[];
}[] = [
  {
    name: 'a move here keeps the instances, link, card, plugin and theme added there',
    mine: snapshot([workspace('w1', { nodes: moved(400) })]),
    theirs: snapshot(
      [workspace('w1', { nodes: [...moved(0), node('n3'), node('n4')], edges: [edge('e1', 'n1', 'n2'), edge('e2', 'n3', 'n4')], notes: [note('c1', 'Ideias')], git: { enabled: true } })],
      { theme: 'light' },
    ),
    expected: snapshot(
      [workspace('w1', { nodes: [...moved(400), node('n3'), node('n4')], edges: [edge('e1', 'n1', 'n2'), edge('e2', 'n3', 'n4')], notes: [note('c1', 'Ideias')], git: { enabled: true } })],
      { theme: 'light' },
    ),
  },
  {
    name: 'one instance moved here and renamed there keeps both',
    mine: snapshot([workspace('w1', { nodes: moved(400) })]),
    theirs: snapshot([workspace('w1', { nodes: [node('n1', 0, 'Revisora'), node('n2')] })]),
    expected: snapshot([workspace('w1', { nodes: [node('n1', 400, 'Revisora'), node('n2')] })]),
  },
  {
    name: 'a setting changed on both pages is this page’s, one changed there only is taken',
    mine: snapshot([workspace('w1')], { theme: 'dim' }),
    theirs: snapshot([workspace('w1')], { theme: 'light', accent: 'teal', global: 'Responda em português.' }),
    expected: snapshot([workspace('w1')], { theme: 'dim', accent: 'teal', global: 'Responda em português.' }),
    replaced: [{ path: ['theme'], value: 'light' }],
  },
  {
    name: 'cards added on both pages all stay, each after the card it followed',
    from: snapshot([workspace('w1', { notes: [note('a', 'A')] })]),
    mine: snapshot([workspace('w1', { notes: [note('a', 'A'), note('mine', 'Daqui')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('a', 'A'), note('theirs', 'De lá')] })]),
    expected: snapshot([workspace('w1', { notes: [note('a', 'A'), note('mine', 'Daqui'), note('theirs', 'De lá')] })]),
  },
  {
    name: 'connections made on both pages to one card all stay',
    from: snapshot([workspace('w1', { notes: [note('a', 'A')] })]),
    mine: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n1'] }] })]),
    theirs: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n2'] }] })]),
    expected: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n2', 'n1'] }] })]),
  },
  {
    name: 'an instance removed here stays removed though renamed there',
    mine: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    theirs: snapshot([workspace('w1', { nodes: [node('n1'), node('n2', 0, 'Outro nome')] })]),
    expected: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
  },
  {
    name: 'an unchanged instance removed there goes quietly, with its link',
    mine: base,
    theirs: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    expected: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
  },
  {
    name: 'a move of an instance removed there cannot be kept',
    mine: snapshot([workspace('w1', { nodes: [node('n1'), node('n2', 500)] })]),
    theirs: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    expected: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    lost: ['“Agente n2”'],
  },
  {
    name: 'a link made here to an instance removed there cannot be kept',
    mine: snapshot([workspace('w1', { edges: [edge('e1', 'n1', 'n2'), edge('e9', 'n2', 'n1')] })]),
    theirs: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    expected: snapshot([workspace('w1', { nodes: [node('n1')], edges: [] })]),
    lost: ['“Agente n2”'],
  },
  {
    name: 'a workspace changed here and removed there cannot be kept',
    mine: snapshot([workspace('w1', { instructions: 'Use testes.' }), workspace('w2')]),
    theirs: snapshot([workspace('w2')]),
    expected: snapshot([workspace('w2')]),
    lost: ['“Projeto w1”'],
  },
  {
    name: 'the memory card moved here and turned off there stays off',
    from: snapshot([workspace('w1', { memory: memory(0) })]),
    mine: snapshot([workspace('w1', { memory: memory(90) })]),
    theirs: snapshot([workspace('w1')]),
    expected: snapshot([workspace('w1')]),
    lost: ['o card de memória'],
  },
  {
    name: 'a plugin turned on and given a card on each page keeps both cards',
    mine: snapshot([workspace('w1', { notes: [note('mine', 'Daqui')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('theirs', 'De lá')] })]),
    expected: snapshot([workspace('w1', { notes: [note('mine', 'Daqui'), note('theirs', 'De lá')] })]),
  },
  {
    name: 'a card added after one removed there stays after the cards before it',
    from: snapshot([workspace('w1', { notes: [note('a', 'A'), note('b', 'B'), note('c', 'C')] })]),
    mine: snapshot([workspace('w1', { notes: [note('a', 'A'), note('b', 'B'), note('mine', 'Daqui'), note('c', 'C')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('a', 'A'), note('c', 'C')] })]),
    expected: snapshot([workspace('w1', { notes: [note('a', 'A'), note('mine', 'Daqui'), note('c', 'C')] })]),
  },
  {
    name: 'a text changed on both pages is this page’s, and the one it replaced is named; other fields of the card are taken',
    from: snapshot([workspace('w1', { notes: [note('a', 'Ideias')] })]),
    mine: snapshot([workspace('w1', { notes: [note('a', 'Ideias daqui')] })]),
    theirs: snapshot([workspace('w1', { notes: [{ ...note('a', 'Ideias de lá'), body: 'Comprar pão' }] })]),
    expected: snapshot([workspace('w1', { notes: [{ ...note('a', 'Ideias daqui'), body: 'Comprar pão' }] })]),
    replaced: [{ path: ['workspaces', 'w1', 'notes', 'a', 'title'], value: 'Ideias de lá' }],
  },
  {
    name: 'a text this page held away and changed there too is theirs, and named; what only this page changed stays',
    from: snapshot([workspace('w1', { notes: [note('a', 'Ideias')] })]),
    mine: snapshot([workspace('w1', { nodes: moved(400), notes: [note('a', 'Ideias daqui')] })], { theme: 'dim' }),
    theirs: snapshot([workspace('w1', { notes: [note('a', 'Ideias de lá')] })], { theme: 'light' }),
    expected: snapshot([workspace('w1', { nodes: moved(400), notes: [note('a', 'Ideias de lá')] })], { theme: 'light' }),
    options: { later: 'theirs' },
    yielded: [['theme'], ['workspaces', 'w1', 'notes', 'a', 'title']],
  },
  {
    name: 'texts held away are decided by the times of the edits: the later of the two stays',
    from: snapshot([workspace('w1', { notes: [note('a', 'Ideias'), note('b', 'Planos')] })]),
    mine: snapshot([workspace('w1', { notes: [note('a', 'Ideias daqui'), note('b', 'Planos daqui')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('a', 'Ideias de lá'), note('b', 'Planos de lá')] })]),
    expected: snapshot([workspace('w1', { notes: [note('a', 'Ideias daqui'), note('b', 'Planos de lá')] })]),
    options: { later: (path) => (path.includes('a') ? 'mine' : 'theirs') },
    replaced: [{ path: ['workspaces', 'w1', 'notes', 'a', 'title'], value: 'Ideias de lá' }],
    yielded: [['workspaces', 'w1', 'notes', 'b', 'title']],
  },
  {
    name: 'cards moved here stand in this page’s order, with a card added and one removed there',
    from: snapshot([workspace('w1', { notes: [note('a', 'A'), note('b', 'B'), note('c', 'C')] })]),
    mine: snapshot([workspace('w1', { notes: [note('c', 'C'), note('a', 'A'), note('b', 'B')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('a', 'A'), note('x', 'X'), note('c', 'C')] })]),
    expected: snapshot([workspace('w1', { notes: [note('c', 'C'), note('x', 'X'), note('a', 'A')] })]),
  },
  ...(['mine', 'theirs'] as const).map((later) => ({
    name: `cards moved on both pages stand in the order of the later move (${later === 'mine' ? 'this page' : 'the other'})`,
    from: snapshot([workspace('w1', { notes: [note('a', 'A'), note('b', 'B'), note('c', 'C')] })]),
    mine: snapshot([workspace('w1', { notes: [note('c', 'C'), note('a', 'A'), note('b', 'B')] })]),
    theirs: snapshot([workspace('w1', { notes: [note('b', 'B'), note('a', 'A'), note('c', 'C')] })]),
    expected: snapshot([workspace('w1', { notes: later === 'mine' ? [note('c', 'C'), note('a', 'A'), note('b', 'B')] : [note('b', 'B'), note('a', 'A'), note('c', 'C')] })]),
    options: { later },
  })),
  // A save of the page's landed, but its answer never came (`sent`).
  {
    name: 'a text changed again after a save that landed unanswered is this page’s, quietly',
    mine: snapshot([workspace('w1', { name: 'um-dois' })]),
    theirs: snapshot([workspace('w1', { name: 'um' })], { theme: 'light' }),
    expected: snapshot([workspace('w1', { name: 'um-dois' })], { theme: 'light' }),
    options: { later: 'theirs', sent: snapshot([workspace('w1', { name: 'um' })]) },
  },
  {
    name: 'a text the unanswered save sent that another page changed since is theirs, also held away',
    mine: snapshot([workspace('w1', { name: 'um', instructions: 'Use testes.' })]),
    theirs: snapshot([workspace('w1', { name: 'de lá' })]),
    expected: snapshot([workspace('w1', { name: 'de lá', instructions: 'Use testes.' })]),
    options: { later: 'theirs', sent: snapshot([workspace('w1', { name: 'um' })]) },
    yielded: [['workspaces', 'w1', 'name']],
  },
  {
    name: 'a card the unanswered save added and another page removed since stays removed',
    mine: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]),
    theirs: snapshot([workspace('w1', { notes: [] })]),
    expected: snapshot([workspace('w1', { notes: [] })]),
    options: { sent: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]), removedThere: removed('c') },
  },
  {
    name: 'a card the unanswered save added, changed since and removed there, stays removed and is named',
    mine: snapshot([workspace('w1', { notes: [note('c', 'Daqui, mudado')] })]),
    theirs: snapshot([workspace('w1', { notes: [] })]),
    expected: snapshot([workspace('w1', { notes: [] })]),
    options: { sent: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]), removedThere: removed('c') },
    lost: ['“Daqui”'],
  },
  {
    name: 'a card the unanswered save added that the store never got is still this page’s',
    mine: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]),
    theirs: base,
    expected: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]),
    options: { sent: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]) },
  },
  {
    name: 'a card the unanswered save added and this page removed since stays removed, with what another page typed in it',
    mine: snapshot([workspace('w1', { notes: [] })]),
    theirs: snapshot([workspace('w1', { notes: [{ ...note('c', 'Daqui'), body: 'de lá' }] })]),
    expected: snapshot([workspace('w1', { notes: [] })]),
    options: { sent: snapshot([workspace('w1', { notes: [note('c', 'Daqui')] })]) },
  },
  {
    name: 'a connection the unanswered save made and this page removed since stays removed',
    from: snapshot([workspace('w1', { notes: [note('a', 'A')] })]),
    mine: snapshot([workspace('w1', { notes: [note('a', 'A')] })]),
    theirs: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n1', 'n2'] }] })]),
    expected: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n2'] }] })]),
    options: { sent: snapshot([workspace('w1', { notes: [{ ...note('a', 'A'), links: ['n1'] }] })]) },
  },
  {
    name: 'the tab each page shows replaces nothing',
    mine: snapshot([workspace('w1'), workspace('w2')], { active: 'w2' }),
    theirs: snapshot([workspace('w1'), workspace('w2')], { active: 'w1' }),
    expected: snapshot([workspace('w1'), workspace('w2')], { active: 'w2' }),
  },
  {
    name: 'the tab this page shows stays shown, and a workspace added on each page both stay',
    mine: snapshot([workspace('w1'), workspace('w2')], { active: 'w2' }),
    theirs: snapshot([workspace('w1'), workspace('w3')]),
    expected: snapshot([workspace('w1'), workspace('w2'), workspace('w3')], { active: 'w2' }),
  },
];

describe('snapshot_rebase', () => {
  it.each(rows)('$name', ({ from = base, mine, theirs, expected, lost = [], replaced = [], options, yielded = [] }) => {
    expect(snapshot_rebase(from, mine, theirs, options)).toEqual({ snapshot: expected, lost, replaced, yielded });
  });

  it('gives back what another page stored when this page changed nothing', () => {
    const theirs = snapshot([workspace('w1', { nodes: moved(70) })], { theme: 'light' });
    expect(snapshot_rebase(base, base, theirs).snapshot).toEqual(theirs);
  });
});

describe('lostMessage', () => {
  it.each([
    [['“Agente”'], 'Outra página removeu “Agente”; o que você mudou ali não foi mantido.'],
    [['“Agente”', 'uma ligação', 'o card de memória'], 'Outra página removeu “Agente”, uma ligação e o card de memória; o que você mudou ali não foi mantido.'],
  ])('%j', (lost, text) => expect(lostMessage(lost)).toBe(text));
});
