import { describe, expect, it } from 'vitest';
import type { DatabaseEngine } from '../constants';
import { workspace_new } from '../model/workspace';
import type { DatabaseCard, InstanceNode, Workspace } from '../model/types';
import {
  addressLine,
  aliasTaken,
  connectable,
  engineSwitch,
  expiryText,
  normalizeAlias,
  permissionNotice,
  portFrom,
} from './database_card_model';

// A new card as the "Plugins" menu makes it: no engine, so PostgreSQL.
const card = (fields: Partial<DatabaseCard> = {}): DatabaseCard => ({
  id: 'd1',
  position: { x: 0, y: 0 },
  links: [],
  alias: '',
  host: 'localhost',
  port: 5432,
  database: 'postgres',
  user: 'postgres',
  password: '',
  write: false,
  production: false,
  description: '',
  ...fields,
});

describe('the alias and port as stored', () => {
  it.each([
    ['Banco Local!', 'banco_local'],
    ['  dois   espaços ', '_dois_espaos_'],
    ['Relatórios-2024', 'relatrios-2024'],
    ['já_ok-1', 'j_ok-1'],
  ])('%j is stored as %j', (typed, stored) => expect(normalizeAlias(typed)).toBe(stored));

  it.each([
    ['5433', 5433],
    [' 1 ', 1],
    ['65535', 65535],
    ['0', 5432],
    ['70000', 5432],
    ['abc', 5432],
    ['54.3', 5432],
    ['', 5432],
  ])('port %j keeps %i', (typed, port) => expect(portFrom(typed, 5432)).toBe(port));
});

describe('switching the engine', () => {
  const cases: [string, Partial<DatabaseCard>, DatabaseEngine, Partial<DatabaseCard>][] = [
    ['defaults follow the engine', {}, 'mysql', { engine: 'mysql', port: 3306, user: 'root', database: 'app', host: 'localhost' }],
    ['a custom port, user and database stay', { port: 6543, user: 'ana', database: 'loja' }, 'mysql', { port: 6543, user: 'ana', database: 'loja' }],
    ['SQLite takes no server nor database', { database: 'loja' }, 'sqlite', { engine: 'sqlite', host: '', port: 0, user: '', database: '' }],
    [
      'back from SQLite: localhost and the new default database',
      { engine: 'sqlite', host: '', port: 0, user: '', database: '/srv/app.db' },
      'redis',
      { engine: 'redis', host: 'localhost', port: 6379, user: '', database: '0' },
    ],
    ['an empty host becomes localhost', { host: '' }, 'redis', { host: 'localhost', database: '0', user: '' }],
    ['no port takes the default', { port: 0 }, 'postgres', { port: 5432 }],
  ];
  it.each(cases)('%s', (_, fields, engine, expected) => expect(engineSwitch(card(fields), engine)).toMatchObject(expected));

  it('is connectable by its file for SQLite, by its host otherwise', () => {
    expect(connectable(card())).toBe(true);
    expect(connectable(card({ host: ' ' }))).toBe(false);
    expect(connectable(card({ engine: 'sqlite', host: '', database: '' }))).toBe(false);
    expect(connectable(card({ engine: 'sqlite', host: '', database: '/a.db' }))).toBe(true);
  });
});

describe('what the canvas and the key box show', () => {
  it.each([
    [card(), 'postgres@localhost:5432/postgres'],
    [card({ engine: 'redis', user: '', port: 6379, database: '2' }), 'localhost:6379/2'],
    [card({ host: '' }), 'Configure a conexão'],
    [card({ engine: 'sqlite', host: '', database: '/srv/dados/app.db' }), 'app.db'],
    [card({ engine: 'sqlite', host: '', database: 'C:\\dados\\loja.sqlite' }), 'loja.sqlite'],
  ])('address of %j', (entry, line) => expect(addressLine(entry)).toBe(line));

  it.each([
    [-1, 'Sem expiração'],
    [-2, 'Expirada'],
    [0, 'Expira em 0 s'],
    [90, 'Expira em 90 s'],
    [119, 'Expira em 119 s'],
    [120, 'Expira em 2 min'],
    [3600, 'Expira em 60 min'],
    [7199, 'Expira em 120 min'],
    [7200, 'Expira em 2 h'],
    [86400, 'Expira em 24 h'],
  ])('ttl %i reads %j', (ttl, text) => expect(expiryText(ttl)).toBe(text));
});

describe('the workspace around a card', () => {
  const instance = (id: string, name: string, tool: string, coordinated: boolean) =>
    ({ id, position: { x: 0, y: 0 }, data: { name, tool, coordinated } }) as unknown as InstanceNode;
  const workspace = (databases: DatabaseCard[]): Workspace => ({
    ...workspace_new('W', '/w'),
    nodes: [
      instance('t1', 'Ana', 'claude', false),
      instance('t2', 'Bia', 'codex', false),
      instance('c1', 'Caio', 'claude', true),
      instance('s1', 'Shell', 'shell', false),
    ],
    databases,
  });

  it('warns of an alias that another card of the workspace uses', () => {
    const a = card({ id: 'a', alias: 'local' });
    const b = card({ id: 'b', alias: 'local' });
    const c = card({ id: 'c', alias: 'outro' });
    const blank = card({ id: 'x', alias: '' });
    const both = workspace([a, b, c, blank, card({ id: 'y', alias: '' })]);
    expect([a, b, c, blank].map((entry) => aliasTaken(both, entry))).toEqual([true, true, false, false]);
  });

  it('tells linked terminals to restart when the permission or alias changes', () => {
    const before = card({ links: ['t1', 't2', 'c1', 's1'] });
    const ws = workspace([before]);
    expect(permissionNotice(ws, before, { ...before, write: true })).toBe(
      'Permissão salva. Ana, Bia são terminais interativos: a conexão já usa a nova permissão, mas reinicie a sessão para o agente saber dela.',
    );
    const one = { ...before, links: ['t1', 'c1'] };
    expect(permissionNotice(ws, one, { ...one, alias: 'novo' })).toBe(
      'Permissão salva. Ana é um terminal interativo: a conexão já usa a nova permissão, mas reinicie a sessão para o agente saber dela.',
    );
    expect(permissionNotice(ws, one, { ...one, host: 'outro' })).toBeNull();
    const coordinated = { ...before, links: ['c1', 's1'] };
    expect(permissionNotice(ws, coordinated, { ...coordinated, production: true })).toBeNull();
  });
});
