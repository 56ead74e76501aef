import { describe, expect, it } from 'vitest';
import type { CliAccount } from '../model/types';
import { accountNote, accountOptions, bypassTexts, effortOptions, freshPerTaskSwitch, modelNote } from './agent_fields';

const accounts: CliAccount[] = [{ id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/contas/a1' }];

describe('agent fields of the instance dialog', () => {
  it('offers only the CLI default account when the tool has no saved account', () => {
    expect(accountOptions('codex', accounts).map((option) => option.label)).toEqual(['Conta padrão da CLI']);
    expect(accountNote('codex', '', accounts)).toBe('Nenhuma conta extra ainda. Adicione em Configurações → Contas.');
  });

  it('adds rotation and each saved account of the tool, described by its folder', () => {
    expect(accountOptions('claude', accounts)).toEqual([
      { value: '', label: 'Conta padrão da CLI', description: 'Usa o login atual da ferramenta' },
      { value: 'auto', label: 'Rodízio automático', description: 'Usa a conta com mais folga e troca quando o limite estoura' },
      { value: 'a1', label: 'Pessoal', description: '/contas/a1' },
    ]);
    expect(accountNote('claude', 'auto', accounts)).toMatch(/^A sessão abre na conta mais folgada/);
    expect(accountNote('claude', 'a1', accounts)).toBe('O login da conta escolhida é usado nesta instância.');
  });

  it('starts the effort list with the CLI default and keeps an unlisted current effort', () => {
    expect(effortOptions(['low', 'high'], 'max', 'high')).toEqual([
      { value: '', label: 'Padrão da CLI', description: 'Sugestão do modelo: high' },
      { value: 'low', label: 'Esforço baixo' },
      { value: 'high', label: 'Esforço alto' },
      { value: 'max', label: 'Esforço máximo' },
    ]);
    expect(effortOptions([], '', '')[0].description).toBe('Usar a configuração da ferramenta');
  });

  it.each([
    ['claude', '', 'Escolha uma sugestão ou digite o identificador do modelo.'],
    ['claude', 'Carregando…', 'Escolha uma sugestão ou digite o identificador do modelo.'],
    ['codex', 'Carregando modelos da sua CLI…', 'Carregando modelos da sua CLI…'],
    ['cursor', '', 'Modelos da sua assinatura do Cursor. Em branco, usa o Auto.'],
    ['opencode', '', 'Grátis do OpenCode Zen e modelos dos provedores com key salva, no formato provedor/modelo.'],
  ])('model note for %s with notice %j', (tool, notice, expected) => {
    expect(modelNote(tool, notice)).toBe(expected);
  });

  it('tells a reviewer that bypass also lifts read-only', () => {
    expect(bypassTexts('codex', 'Revisor').whenOn).toBe(
      'Executa sem pedir aprovação e sem o sandbox do Codex. O revisor também deixa de ser somente leitura.',
    );
    expect(bypassTexts('claude', 'Livre').whenOn).toBe('Executa ferramentas sem pedir aprovação.');
  });

  it.each<[boolean | undefined, string, boolean, boolean]>([
    [undefined, 'Revisor', true, true],
    [undefined, 'Desenvolvedor', false, true],
    [false, 'Testador', false, false],
    [true, 'Livre', true, false],
  ])('new conversation per task %j for %s', (stored, role, checked, byRole) => {
    const shown = freshPerTaskSwitch(stored, role);
    expect(shown.checked).toBe(checked);
    expect(shown.whenOff.endsWith(` Padrão do papel ${role}.`)).toBe(byRole);
  });
});
