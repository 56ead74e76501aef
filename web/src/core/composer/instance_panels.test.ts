import { describe, expect, it } from 'vitest';
import type { CliAccount, InstanceData } from '../model/types';
import { accountInUse, meterLevel, shortWindowLabel, statusRows, usageAccounts } from './instance_panels';

const data = (extra: Partial<InstanceData> = {}): InstanceData => ({ name: 'Ana', tool: 'codex', role: 'Desenvolvedor', instructions: '', cwd: '', ...extra });
const saved: CliAccount[] = [
  { id: 'c1', tool: 'claude', name: 'Claude pessoal', configDir: '/c1' },
  { id: 'x1', tool: 'codex', name: 'Codex trabalho', configDir: '/x1' },
];

describe('statusRows', () => {
  const row = (rows: [string, string][], name: string) => rows.find(([label]) => label === name)?.[1];
  it.each([
    { name: 'session model first', data: data({ model: 'gpt-5' }), facts: { session: { model: 'claude-haiku-4-5', effort: 'high' } }, label: 'Modelo', value: 'Haiku 4.5' },
    { name: 'no model', data: data(), facts: {}, label: 'Modelo', value: 'Padrão da CLI' },
    { name: 'stored effort', data: data({ effort: 'xhigh' }), facts: {}, label: 'Esforço', value: 'esforço extra alto' },
    { name: 'a deleted account', data: data({ account: 'sumiu' }), facts: {}, label: 'Conta', value: 'Conta removida' },
    { name: 'OpenCode keys', data: data({ tool: 'opencode', account: 'x1' }), facts: {}, label: 'Conta', value: 'Keys dos provedores salvas no OpenCode' },
    { name: 'a reviewer reads only', data: data({ role: 'Revisor' }), facts: {}, label: 'Permissões', value: 'Somente leitura' },
    { name: 'bypass wins', data: data({ role: 'Revisor', bypassPermissions: true }), facts: {}, label: 'Permissões', value: 'Bypass de permissões ligado' },
    { name: 'a measured context', data: data(), facts: { context: { used: 50_000, window: 200_000 } }, label: 'Contexto', value: '25% · 50.000 de 200.000 tokens' },
    { name: 'an unmeasured context', data: data(), facts: { context: { used: 10, window: 0 } }, label: 'Contexto', value: 'Medido ao fim da próxima resposta' },
  ])('$name', ({ data: given, facts, label, value }) => {
    expect(row(statusRows(given, saved, { session: null, context: null, state: 'pronto', ...facts }), label)).toBe(value);
  });
});

describe('usage panel', () => {
  it('lists the accounts of the instance tool first', () => {
    expect(usageAccounts('codex', saved).map((account) => account.name)).toEqual([
      'Conta padrão do Codex',
      'Codex trabalho',
      'Conta padrão do Claude',
      'Claude pessoal',
    ]);
  });

  it.each([
    { name: 'the default account without a setting', data: data(), account: 'default-codex', inUse: true },
    { name: 'another tool', data: data(), account: 'default-claude', inUse: false },
    { name: 'the chosen account', data: data({ account: 'x1' }), account: 'x1', inUse: true },
    { name: 'not the default when one is chosen', data: data({ account: 'x1' }), account: 'default-codex', inUse: false },
  ])('$name', ({ data: given, account, inUse }) => {
    expect(accountInUse(given, usageAccounts('codex', saved).find((entry) => entry.id === account)!)).toBe(inUse);
  });

  it.each([
    ['5 horas', '5h'],
    ['7 dias', '7d'],
    ['1 dia', '1d'],
    ['Semanal', 'Semanal'],
  ])('window %s', (label, short) => {
    expect(shortWindowLabel(label)).toBe(short);
  });

  it.each([
    [94.9, 'meter-high'],
    [74, 'meter-ok'],
    [75, 'meter-high'],
    [95, 'meter-full'],
  ])('meter at %d%%', (percent, level) => {
    expect(meterLevel(percent)).toBe(level);
  });
});
