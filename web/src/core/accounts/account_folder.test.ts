import { describe, expect, it } from 'vitest';
import type { CliAccount } from '../model/types';
import { account_folder_slug, accountFolder, withNewAccount } from './account_folder';

describe('account_folder_slug', () => {
  it.each([
    { name: 'a plain name', given: 'pessoal', slug: 'pessoal' },
    { name: 'capitals, accents and blanks', given: '  Conta  Ação Café\tTrabalho ', slug: 'conta-acao-cafe-trabalho' },
    { name: 'only symbols', given: '@#$%!', slug: 'conta' },
    { name: 'an empty name', given: '', slug: 'conta' },
    { name: 'runs of hyphens and hyphens at the ends', given: '-- a -- b --', slug: 'a-b' },
    { name: 'underscores and digits', given: 'time_2 B', slug: 'time_2-b' },
    { name: 'letters outside a to z', given: 'Straße Ølstue 東京', slug: 'strae-lstue' },
    { name: 'a long name, cut to 40', given: 'Éééé '.repeat(12), slug: 'eeee-'.repeat(8) },
  ])('$name', ({ given, slug }) => {
    expect(account_folder_slug(given)).toBe(slug);
    expect(account_folder_slug(given).length).toBeLessThanOrEqual(40);
  });
});

describe('accountFolder', () => {
  const account = (configDir: string): CliAccount => ({ id: configDir, tool: 'claude', name: 'x', configDir });
  it.each([
    { name: 'a fresh name', home: '/home/ana', taken: [], folder: '/home/ana/.claude-pessoal' },
    { name: 'a home with a trailing slash', home: '/home/ana/', taken: [], folder: '/home/ana/.claude-pessoal' },
    { name: 'a home with a trailing backslash', home: 'C:\\Users\\ana\\', taken: [], folder: 'C:\\Users\\ana/.claude-pessoal' },
    { name: 'the same name again', home: '/home/ana', taken: ['/home/ana/.claude-pessoal'], folder: '/home/ana/.claude-pessoal-2' },
    {
      name: 'the same name a third time',
      home: '/home/ana',
      taken: ['/home/ana/.claude-pessoal', '/home/ana/.claude-pessoal-2'],
      folder: '/home/ana/.claude-pessoal-3',
    },
  ])('$name', ({ home, taken, folder }) => {
    expect(accountFolder(home, 'claude', 'Pessoal', taken.map(account))).toBe(folder);
  });

  it('adds two accounts of the same name in the folders base and base-2', () => {
    const once = withNewAccount([], '/home/ana', 'codex', '  Trabalho ');
    const twice = withNewAccount(once, '/home/ana', 'codex', 'Trabalho');
    expect(twice.map(({ tool, name, configDir }) => ({ tool, name, configDir }))).toEqual([
      { tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho' },
      { tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho-2' },
    ]);
    expect(twice[0].id).not.toBe(twice[1].id);
  });
});
