import { describe, expect, it } from 'vitest';
import type { CliAccount } from '../model/types';
import { accountLabel } from './account_label';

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
