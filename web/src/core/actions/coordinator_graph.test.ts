import { describe, expect, it } from 'vitest';
import { buildGraph } from './coordinator_graph';
import type { CliAccount, InstanceData, InstanceNode, LinkEdge, Workspace } from '../model/types';

const instance = (id: string, data: Partial<InstanceData> = {}): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name: id, tool: 'claude', role: 'Livre', instructions: '', cwd: '/p', coordinated: true, ...data },
});

const link = (id: string, source: string, target: string, data: Partial<LinkEdge['data']> = {}): LinkEdge => ({
  id,
  source,
  target,
  type: 'link',
  data: { instructions: '', context: '', maxRounds: 3, ...data },
  label: '',
  animated: false,
});

const workspace = (id: string, fields: Partial<Workspace> = {}): Workspace => ({
  id,
  name: id,
  cwd: '/p',
  instructions: '',
  nodes: [],
  edges: [],
  ...fields,
});

const at = { position: { x: 0, y: 0 } };
const ACCOUNTS: CliAccount[] = [
  { id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/c/a1' },
  { id: 'a2', tool: 'codex', name: 'Trabalho', configDir: '/c/a2' },
  { id: 'a3', tool: 'claude', name: 'Empresa', configDir: '/c/a3' },
];
const CLAUDE_CHOICES = [
  { dir: '/c/a1', name: 'Pessoal' },
  { dir: '/c/a3', name: 'Empresa' },
];

const agentOf = (workspaces: Workspace[], id: string, global = '') =>
  buildGraph(workspaces, global, ACCOUNTS).agents.find((agent) => agent.id === id)!;

describe('buildGraph agents', () => {
  it.each([
    {
      name: 'defaults of a bare instance',
      node: instance('i1'),
      expected: {
        bypassPermissions: false,
        leanReads: false,
        worktree: false,
        freshPerTask: null,
        model: '',
        effort: '',
        account: '',
        accountPool: [],
        accountChoices: CLAUDE_CHOICES,
        memory: null,
        board: false,
        boardRecord: false,
      },
    },
    {
      name: 'a chosen account gives its folder',
      node: instance('i1', { account: 'a3' }),
      expected: { account: '/c/a3', accountPool: [] },
    },
    {
      name: 'an account of another tool gives nothing',
      node: instance('i1', { account: 'a2' }),
      expected: { account: '', accountPool: [] },
    },
    {
      name: 'a removed account gives nothing',
      node: instance('i1', { account: 'gone' }),
      expected: { account: '', accountPool: [] },
    },
    {
      name: 'auto pools every account of the tool',
      node: instance('i1', { account: 'auto' }),
      expected: { account: '', accountPool: CLAUDE_CHOICES },
    },
    {
      name: 'flags of an agent tool',
      node: instance('i1', { leanReads: true, worktree: true, bypassPermissions: true, freshPerTask: false }),
      expected: { leanReads: true, worktree: true, bypassPermissions: true, freshPerTask: false },
    },
    {
      name: 'a shell drops the agent-only flags',
      node: instance('i1', { tool: 'shell', leanReads: true, worktree: true, bypassPermissions: true }),
      expected: { leanReads: false, worktree: false, bypassPermissions: true, accountChoices: [] },
    },
    {
      name: 'model and effort pass through',
      node: instance('i1', { model: 'opus', effort: 'high' }),
      expected: { model: 'opus', effort: 'high' },
    },
  ])('$name', ({ node, expected }) => {
    expect(agentOf([workspace('w1', { nodes: [node] })], 'i1')).toMatchObject({
      id: 'i1',
      workspaceId: 'w1',
      name: 'i1',
      tool: node.data.tool,
      cwd: '/p',
      role: 'Livre',
      ...expected,
    });
  });

  it.each([
    { name: 'all three texts', global: 'G', own: 'W', instance: 'I', expected: 'G\n\nW\n\nI' },
    { name: 'only the instance', global: '', own: '', instance: 'I', expected: 'I' },
    { name: 'global and instance', global: 'G', own: '', instance: 'I', expected: 'G\n\nI' },
    { name: 'none', global: '', own: '', instance: '', expected: '' },
  ])('instructions: $name', ({ global, own, instance: text, expected }) => {
    const workspaces = [workspace('w1', { instructions: own, nodes: [instance('i1', { instructions: text })] })];
    expect(agentOf(workspaces, 'i1', global).instructions).toBe(expected);
  });

  const sub = { enabled: true, tool: 'codex', model: 'm', effort: 'low' };
  const cards: Partial<Workspace> = {
    folders: [
      { id: 'f1', ...at, links: ['i1'], path: '/docs', description: 'd', subAgent: sub },
      { id: 'f2', ...at, links: ['i1'], path: '', description: '' },
      { id: 'f3', ...at, links: ['i2'], path: '/other', description: '' },
    ],
    databases: [
      {
        id: 'd1',
        ...at,
        links: ['i1'],
        anchors: {},
        alias: 'main',
        host: 'h',
        port: 1,
        database: 'db',
        user: 'u',
        password: 'p',
        write: false,
        production: false,
        description: '',
        subAgent: { ...sub, enabled: false },
      },
      { id: 'd2', ...at, links: ['i1'], alias: '' } as never,
    ],
    browsers: [{ id: 'b1', ...at, links: ['i1'], size: { width: 1, height: 1 }, name: 'n', url: 'u', description: 'd' }],
    apis: [
      { id: 'p1', ...at, links: ['i1'], baseUrl: 'http://x', name: 'x' } as never,
      { id: 'p2', ...at, links: ['i1'], baseUrl: '   ', name: 'blank' } as never,
    ],
    logs: [{ id: 'l1', ...at, size: { width: 1, height: 1 }, links: ['i1'], name: 'log' } as never],
    dockers: [{ id: 'k1', ...at, size: { width: 1, height: 1 }, links: ['i1'], name: 'dock' } as never],
    codes: [
      { id: 'c1', ...at, links: ['i1'], name: 'n', path: '/src', description: 'd' },
      { id: 'c2', ...at, links: ['i1'], name: 'no path', path: '', description: '' },
    ],
    memory: { ...at, workspace: 'mw', project: 'mp', links: { i1: 'write' }, subAgent: sub },
    board: { links: ['i1', 'i2'], record: ['i1'] },
  };
  const linkedCards = {
    folders: [{ id: 'f1', path: '/docs', description: 'd', subAgent: { tool: 'codex', model: 'm', effort: 'low' } }],
    databases: [
      { id: 'd1', alias: 'main', host: 'h', port: 1, database: 'db', user: 'u', password: 'p', write: false, production: false, description: '' },
    ],
    browsers: [{ id: 'b1', name: 'n', url: 'u', description: 'd' }],
    apis: [{ id: 'p1', baseUrl: 'http://x', name: 'x' }],
    logs: [{ id: 'l1', name: 'log' }],
    dockers: [{ id: 'k1', size: { width: 1, height: 1 }, name: 'dock' }],
    codes: [{ id: 'c1', name: 'n', path: '/src', description: 'd' }],
    memory: { workspace: 'mw', project: 'mp', access: 'write', subAgent: { tool: 'codex', model: 'm', effort: 'low' } },
    board: true,
    boardRecord: true,
  };
  const noCards = {
    folders: [],
    databases: [],
    browsers: [],
    apis: [],
    logs: [],
    dockers: [],
    codes: [],
    memory: null,
    board: false,
    boardRecord: false,
  };

  it.each([
    { name: 'an agent takes its usable linked cards', node: instance('i1'), expected: linkedCards },
    { name: 'a shell takes no cards, memory or board', node: instance('i1', { tool: 'shell' }), expected: noCards },
  ])('$name', ({ node, expected }) => {
    const agent = agentOf([workspace('w1', { ...cards, nodes: [node, instance('i2')] })], 'i1');
    expect(agent).toMatchObject(expected);
    expect(Object.keys(agent)).not.toContain('size');
  });

  it('keeps each workspace to its own cards, in tab and node order', () => {
    const first = workspace('w1', { ...cards, nodes: [instance('i1')] });
    const second = workspace('w2', { nodes: [instance('i9'), instance('i1b')] });
    const graph = buildGraph([first, second], '', ACCOUNTS);
    expect(graph.agents.map((agent) => [agent.id, agent.workspaceId])).toEqual([
      ['i1', 'w1'],
      ['i9', 'w2'],
      ['i1b', 'w2'],
    ]);
    expect(graph.agents[1]).toMatchObject(noCards);
  });
});

describe('buildGraph schedules', () => {
  it.each([
    { name: 'on with a next time', card: { enabled: true, next: 1000 }, expected: { next: 1000, enabled: true } },
    { name: 'on without a next time', card: { enabled: true }, expected: { next: 0, enabled: false } },
    { name: 'off with a next time', card: { enabled: false, next: 1000 }, expected: { next: 1000, enabled: false } },
  ])('$name', ({ card, expected }) => {
    const schedules = [{ id: 's1', ...at, links: [], ...card } as never];
    expect(buildGraph([workspace('w1', { schedules })], '', []).schedules).toEqual([{ id: 's1', ...expected }]);
  });
});

describe('buildGraph links', () => {
  const nodes = [
    instance('cc'),
    instance('cx', { tool: 'codex', coordinated: false }),
    instance('sh', { tool: 'shell', coordinated: false }),
    instance('oc', { tool: 'opencode' }),
  ];
  it.each([
    { name: 'between coordinated agents', edge: link('l', 'cc', 'oc'), sent: true },
    { name: 'from an interactive terminal', edge: link('l', 'cx', 'cc'), sent: false },
    { name: 'to an interactive terminal', edge: link('l', 'cc', 'cx'), sent: false },
    { name: 'touching a plain shell', edge: link('l', 'sh', 'cc'), sent: true },
  ])('$name', ({ edge, sent }) => {
    const graph = buildGraph([workspace('w1', { nodes, edges: [edge] })], '', []);
    expect(graph.links.map((entry) => entry.id)).toEqual(sent ? ['l'] : []);
  });

  it('fills the defaults of a link', () => {
    const edge = { ...link('l', 'cc', 'oc'), data: {} as never };
    expect(buildGraph([workspace('w1', { nodes, edges: [edge] })], '', []).links).toEqual([
      { id: 'l', source: 'cc', target: 'oc', mode: 'manual', enabled: false, instructions: '', context: '', maxRounds: 3 },
    ]);
  });

  it('sends the link once the terminal is coordinated', () => {
    const switched = nodes.map((node) => (node.id === 'cx' ? instance('cx', { tool: 'codex' }) : node));
    const graph = buildGraph([workspace('w1', { nodes: switched, edges: [link('l', 'cc', 'cx', { mode: 'review', enabled: true })] })], '', []);
    expect(graph.links).toEqual([
      { id: 'l', source: 'cc', target: 'cx', mode: 'review', enabled: true, instructions: '', context: '', maxRounds: 3 },
    ]);
  });
});
