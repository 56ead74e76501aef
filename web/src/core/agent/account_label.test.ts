import { describe, expect, it } from 'vitest';
import type { CliAccount } from '../model/types';
import { accountChoiceHeader, accountLabel } from './account_label';

const ACCOUNTS: CliAccount[] = [
  { id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/c/a1' },
  { id: 'a2', tool: 'codex', name: 'Trabalho', configDir: '/c/a2' },
];

describe('accountLabel', () => {
  it.each([
    { tool: 'cursor', setting: 'a1', current: null, expected: 'conta do Cursor' },
    { tool: 'opencode', setting: '', current: null, expected: 'keys do OpenCode' },
    { tool: 'claude', setting: 'auto', current: '/c/a1', expected: 'rodízio · Pessoal' },
    { tool: 'claude', setting: 'auto', current: '/c/a2', expected: 'rodízio automático' },
    { tool: 'claude', setting: 'auto', current: null, expected: 'rodízio automático' },
    { tool: 'claude', setting: 'a1', current: null, expected: 'Pessoal' },
    { tool: 'claude', setting: 'a2', current: null, expected: 'conta removida' },
    { tool: 'claude', setting: '', current: '/c/a1', expected: 'conta padrão' },
  ])('$tool $setting → $expected', ({ tool, setting, current, expected }) => {
    expect(accountLabel(tool, setting, ACCOUNTS, current)).toBe(expected);
  });
});

describe('accountChoiceHeader', () => {
  it.each([
    { reason: 'Conta sem login', label: 'conta padrão', expected: 'Conta sem login na conta padrão' },
    { reason: 'Limite atingido', label: 'conta removida', expected: 'Limite atingido na conta removida' },
    { reason: 'Limite atingido', label: 'Pessoal', expected: 'Limite atingido na conta Pessoal' },
    { reason: 'Limite atingido', label: 'contabilidade', expected: 'Limite atingido na conta contabilidade' },
    { reason: 'Limite atingido', label: 'rodízio · Pessoal', expected: 'Limite atingido na conta rodízio · Pessoal' },
  ])('$reason, $label → $expected', ({ reason, label, expected }) => {
    expect(accountChoiceHeader(reason, label)).toBe(expected);
  });
});
