import { describe, expect, it } from 'vitest';
import type { CliAccount } from '../model/types';
import { accountChoiceNotice, accountPickerOptions, accountPickerValue } from './account_picker';

const accounts: CliAccount[] = [
  { id: 'p', tool: 'codex', name: 'Pessoal', configDir: '/c/p' },
  { id: 'e', tool: 'codex', name: 'Empresa', configDir: '/c/e' },
  { id: 'c', tool: 'claude', name: 'Claude', configDir: '/c/c' },
];

describe('account picker of the meta line', () => {
  it('lists default, rotation and the accounts of the tool, marking the one in use', () => {
    expect(accountPickerOptions('codex', 'auto', accounts, '/c/e').map((option) => [option.label, option.description])).toEqual([
      ['Conta padrão', 'Usa o login atual da ferramenta'],
      ['rodízio · Empresa', 'Troca de conta quando o limite estoura'],
      ['Pessoal', ''],
      ['Empresa', 'Em uso agora'],
    ]);
    expect(accountPickerOptions('codex', '', accounts, null)[1].label).toBe('Rodízio automático');
  });

  it.each([
    ['', ''],
    ['auto', 'auto'],
    ['e', 'e'],
    ['removida', ''],
    ['c', ''],
  ])('setting %j shows as %j', (setting, shown) => {
    expect(accountPickerValue('codex', setting, accounts)).toBe(shown);
  });

  it.each([
    ['auto', true, 'Rodízio automático ligado. A troca acontece no próximo limite.'],
    ['auto', false, ''],
    ['', true, 'Conta padrão da CLI escolhida. Reabra a sessão para usá-la.'],
    ['', false, ''],
    ['e', true, 'Conta: Empresa.'],
    ['e', false, 'Conta: Empresa. Vale ao abrir a sessão.'],
  ])('choosing %j with the session open %s', (choice, open, notice) => {
    expect(accountChoiceNotice(choice, 'Empresa', open)).toBe(notice);
  });
});
