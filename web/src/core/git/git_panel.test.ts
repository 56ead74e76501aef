import { describe, expect, it } from 'vitest';
import type { Workspace } from '../model/types';
import {
  commitDoneText,
  commitLine,
  gitButtonText,
  ideChoices,
  instanceFolders,
  OTHER_IDE,
  repoActions,
  repoIde,
  reposWithChanges,
  withRepoIde,
  workingNames,
  workingWarning,
} from './git_panel';
import type { PrContext, RepoStatus } from './git_records';

const repo = (change: Partial<RepoStatus> = {}): RepoStatus => ({
  root: '/src/loja',
  name: 'loja',
  branch: 'main',
  upstream: 'origin/main',
  ahead: 0,
  behind: 0,
  changes: 0,
  paths: ['/src/loja'],
  ...change,
});
const CONTEXT: PrContext = { branch: 'main', base: 'main', ahead: 0, unpushed: 0, changes: 0, problem: null, suggested: 'x', pr: null };
const OPEN = { number: 7, url: 'u', title: 't', state: 'OPEN', draft: false, checks: { passed: 0, failed: 0, pending: 0 } };
const IDES = [
  { label: 'VS Code', path: '/usr/bin/code' },
  { label: 'Zed', path: '/usr/bin/zed' },
];

const workspace = (nodes: { id: string; name: string; cwd: string }[]): Workspace => ({
  id: 'w1',
  name: 'Loja',
  cwd: '/src/loja',
  instructions: '',
  nodes: nodes.map(({ id, name, cwd }) => ({
    id,
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 0, y: 0 },
    data: { name, cwd, tool: 'claude', role: 'dev', instructions: '' },
  })),
  edges: [],
});

describe('the Git panel', () => {
  it.each([
    { repos: [repo()], text: 'main' },
    { repos: [repo({ branch: '' })], text: '1 repositório' },
    { repos: [], text: '0 repositórios' },
    { repos: [repo(), repo({ root: '/src/api' })], text: '2 repositórios' },
  ])('the button reads $text', ({ repos, text }) => {
    expect(gitButtonText(repos)).toBe(text);
  });

  it('counts the repositories with changes for the badge', () => {
    expect(reposWithChanges([repo({ changes: 3 }), repo(), repo({ changes: 1 })])).toBe(2);
  });

  it.each([
    { name: 'no upstream and no changes: Push, no Pull', repo: repo({ upstream: null }), shown: { commit: false, push: true, pull: false } },
    { name: 'changes: Commit e push, no Push', repo: repo({ changes: 2, ahead: 1 }), shown: { commit: true, push: false, pull: true } },
    { name: 'ahead without changes: Push', repo: repo({ ahead: 1 }), shown: { commit: false, push: true, pull: true } },
    { name: 'even with the upstream: neither Commit nor Push', repo: repo(), shown: { commit: false, push: false, pull: true } },
  ])('$name', ({ repo: status, shown }) => {
    expect(repoActions(status, undefined)).toEqual({ ...shown, pullRequest: null });
  });

  it.each([
    { context: undefined, label: null },
    { context: { ...CONTEXT, problem: 'O gh não está instalado.' }, label: null },
    { context: CONTEXT, label: 'Abrir PR' },
    { context: { ...CONTEXT, pr: OPEN }, label: 'Enviar para o PR #7' },
    { context: { ...CONTEXT, pr: { ...OPEN, state: 'MERGED' } }, label: 'Abrir PR' },
  ])('the pull-request button reads $label', ({ context, label }) => {
    expect(repoActions(repo(), context).pullRequest).toBe(label);
  });

  it('names the instances working in the repository and warns about them', () => {
    const space = workspace([
      { id: 'a', name: 'Ana', cwd: '/src/loja' },
      { id: 'b', name: 'Bia', cwd: '/src/loja' },
      { id: 'c', name: 'Caio', cwd: '/src/loja' },
      { id: 'd', name: 'Duda', cwd: '/src/api' },
      { id: 'e', name: 'Eva', cwd: '' },
    ]);
    expect(instanceFolders(space)).toEqual(['/src/loja', '/src/loja', '/src/loja', '/src/api']);
    const states = { a: 'working', b: 'idle', c: 'approval', d: 'working' };
    expect(workingNames(repo(), space, states)).toEqual(['Ana', 'Caio']);
    expect(workingWarning(['Ana'])).toBe('Ana está trabalhando neste repositório. O commit pode levar arquivos pela metade.');
    expect(workingWarning(['Ana', 'Caio'])).toBe('Ana, Caio estão trabalhando neste repositório. O commit pode levar arquivos pela metade.');
  });

  it('says where the commit goes', () => {
    expect(commitLine(repo({ changes: 1 }))).toBe('Commita 1 arquivo e envia para origin/main.');
    expect(commitLine(repo({ changes: 3, upstream: null }))).toBe('Commita 3 arquivos e envia para origin (novo branch).');
    expect(commitDoneText(repo())).toBe('loja: commit enviado para origin/main.');
    expect(commitDoneText(repo({ upstream: null }))).toBe('loja: commit enviado para origin.');
  });

  it('lists the IDEs of a picker', () => {
    const labels = (choices: ReturnType<typeof ideChoices>) => choices.map((choice) => [choice.label, !!choice.disabled]);
    expect(labels(ideChoices([], '', null))).toEqual([
      ['Nenhuma IDE encontrada', true],
      ['Outro executável…', false],
    ]);
    expect(labels(ideChoices(IDES, '/usr/bin/code', null))).toEqual([
      ['VS Code', false],
      ['Zed', false],
      ['Outro executável…', false],
    ]);
    // A repository's IDE no longer detected stays, under its file name.
    const repoChoices = ideChoices(IDES, '/opt/idea/bin/idea.sh', 'VS Code', true);
    expect(labels(repoChoices)).toEqual([
      ['Padrão (VS Code)', false],
      ['VS Code', false],
      ['Zed', false],
      ['idea.sh', false],
      ['Outro executável…', false],
    ]);
    expect(repoChoices.at(-1)?.value).toBe(OTHER_IDE);
    expect(ideChoices(IDES, '', 'Zed')[0]).toEqual({ value: '', label: 'Padrão do workspace (Zed)' });
    expect(ideChoices(IDES, '', null)[2].description).toBe('/usr/bin/zed');
  });

  it('opens a repository in its own IDE, else the workspace IDE, else the first detected', () => {
    expect(repoIde({ enabled: true, repoIdes: { '/src/loja': '/usr/bin/zed' } }, IDES, '/src/loja')).toBe('/usr/bin/zed');
    expect(repoIde({ enabled: true, ide: '/opt/x' }, IDES, '/src/loja')).toBe('/opt/x');
    expect(repoIde(undefined, IDES, '/src/loja')).toBe('/usr/bin/code');
    expect(repoIde(undefined, [], '/src/loja')).toBe('');
    expect(withRepoIde({ '/a': 'x', '/b': 'y' }, '/a', '')).toEqual({ '/b': 'y' });
    expect(withRepoIde(undefined, '/a', 'z')).toEqual({ '/a': 'z' });
  });
});
