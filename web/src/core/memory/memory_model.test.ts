import { describe, expect, it } from 'vitest';
import type { InstanceNode, MemoryCard, Workspace } from '../model/types';
import {
  accessNote,
  cardFooterText,
  cardPages,
  cardStatusText,
  newMemoryCard,
  overviewWarning,
  projectChoices,
  withAccess,
  type MemoryOverview,
} from './memory_model';

const instance = (id: string, tool: string, x = 0): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y: 0 },
  data: { name: id, tool, role: 'Livre', instructions: '', cwd: '' },
});
const workspace = (name: string, cwd: string, nodes: InstanceNode[] = []): Workspace => ({ id: 'w', name, cwd, instructions: '', nodes, edges: [] });
const project = (workspace: string, name: string, pages = 1) => ({ workspace, project: name, pages, lastUpdated: null });
const online = (...projects: ReturnType<typeof project>[]): MemoryOverview => ({ serverUrl: 'http://127.0.0.1:49374', online: true, projects, error: null });
const card = (workspace = 'default', name = 'app', links: MemoryCard['links'] = {}): MemoryCard => ({ position: { x: 0, y: 0 }, workspace, project: name, links });

describe('newMemoryCard', () => {
  it.each<[string, Workspace, MemoryOverview | null, string, string]>([
    ['the folder matches a project joined by a full stop', workspace('Loja', '/home/ana/Meu App'), online(project('time', 'outro'), project('time', 'meu.app')), 'time', 'meu.app'],
    ['the workspace name matches when the folder does not', workspace(' Loja ', 'C:\\src\\x\\'), online(project('w2', 'loja')), 'w2', 'loja'],
    ['the first project of the server in its order wins', workspace('app', '/src/app'), online(project('a', 'App'), project('b', 'app')), 'a', 'App'],
    ['no match: the folder with hyphens', workspace('Loja', '/home/ana/Meu App'), online(project('time', 'meu-app')), 'default', 'meu-app'],
    ['no overview: no match', workspace('Loja', '/src/loja'), null, 'default', 'loja'],
    ['no folder and no name', workspace('  ', ''), online(), 'default', 'kestrova-workspace'],
  ])('%s', (_name, chosen, overview, memoryWorkspace, memoryProject) => {
    const made = newMemoryCard(chosen, overview);
    expect([made.workspace, made.project]).toEqual([memoryWorkspace, memoryProject]);
    expect(made.links).toEqual({});
  });

  it('sits left of the leftmost instance, or at -330 without instances', () => {
    expect(newMemoryCard(workspace('a', ''), null).position).toEqual({ x: -330, y: 120 });
    expect(newMemoryCard(workspace('a', '', [instance('i1', 'claude', 500), instance('i2', 'shell', -100)]), null).position).toEqual({ x: -430, y: 120 });
    expect(newMemoryCard(workspace('a', '', [instance('i1', 'claude', 500)]), null).position).toEqual({ x: -330, y: 120 });
  });
});

describe('the card and panel texts', () => {
  it('pages only when the server answers; a project not there yet is new', () => {
    expect(cardPages(card(), null)).toBeNull();
    expect(cardPages(card(), { ...online(project('default', 'app', 3)), online: false })).toBeNull();
    expect(cardPages(card(), online(project('default', 'app', 3)))).toBe(3);
    expect(cardPages(card(), online(project('outro', 'app', 3)))).toBe(0);
    expect([cardStatusText(false, 2), cardStatusText(true, null), cardStatusText(true, 0), cardStatusText(true, 1), cardStatusText(true, 2)]).toEqual([
      'Servidor do ai-memory offline',
      'Carregando…',
      'Projeto novo: criado na primeira gravação',
      '1 página',
      '2 páginas',
    ]);
  });

  it.each<[number, number, string]>([
    [0, 0, 'Ligue a um terminal para dar acesso'],
    [1, 0, '1 lê'],
    [2, 1, '1 grava, 2 leem'],
    [0, 2, '2 gravam'],
  ])('%i readers and %i writers', (readers, writers, text) => expect(cardFooterText(readers, writers)).toBe(text));

  it('warns while the server is unknown, refuses the token or does not answer', () => {
    expect(overviewWarning(null)).toBe('Consultando o servidor do ai-memory…');
    expect(overviewWarning(online())).toBeNull();
    const offline = { serverUrl: 'http://127.0.0.1:1', online: false, projects: [], error: 'auth: o ai-memory recusou o token de acesso. Reinicie o servidor e atualize.' };
    expect(overviewWarning(offline)).toBe('Servidor em http://127.0.0.1:1: o ai-memory recusou o token de acesso. Reinicie o servidor e atualize.');
    expect(overviewWarning({ ...offline, error: 'Connection refused' })).toBe(
      'O servidor do ai-memory não respondeu em http://127.0.0.1:1. Inicie o servidor e atualize.',
    );
  });

  it("lists the server's projects, the card's own new one, then the creation", () => {
    expect(projectChoices(card('default', 'novo'), online(project('default', 'app', 2))).map((choice) => [choice.label, choice.description])).toEqual([
      ['app', '2 páginas no workspace default'],
      ['novo', 'Novo: criado na primeira gravação'],
      ['Criar projeto novo…', 'Um nome só para a memória deste workspace'],
    ]);
    expect(projectChoices(card('default', 'app'), online(project('default', 'app', 1))).map((choice) => choice.label)).toEqual(['app', 'Criar projeto novo…']);
  });

  it('names the shell instances under the access list', () => {
    const note = 'Sem acesso, a instância não consulta nem grava a memória. Vale a partir da próxima tarefa, mesmo com a sessão aberta.';
    expect(accessNote(workspace('a', '', [instance('c', 'claude')]))).toBe(note);
    expect(accessNote(workspace('a', '', [instance('s', 'shell')]))).toBe(`${note} O terminal de shell não usam a memória.`);
    expect(accessNote(workspace('a', '', [instance('s', 'shell'), instance('t', 'shell')]))).toBe(`${note} Os 2 terminais de shell não usam a memória.`);
  });

  it('"Sem acesso" removes the instance from the links', () => {
    const linked = withAccess(card(), 'i1', 'write');
    expect(linked.links).toEqual({ i1: 'write' });
    expect(withAccess(linked, 'i1', 'none').links).toEqual({});
  });
});
