import { describe, expect, it } from 'vitest';
import { oneWorkspaceStore } from '../testing/one_workspace_store';
import { loginRequiredTool, openAccounts } from './login_required';

describe('a tool without a login', () => {
  it.each([
    ['O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.', 'claude'],
    ['O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.', 'codex'],
    ['O Claude Code respondeu com erro: API Error: 500', null],
    ['Não foi possível abrir a CLI da IA: No such file or directory', null],
  ])('%s names %s', (text, tool) => expect(loginRequiredTool(text)).toBe(tool));

  it('opens Contas at the tool, each time anew', () => {
    const store = oneWorkspaceStore();
    openAccounts(store, 'codex');
    openAccounts(store, 'codex');
    expect(store.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'Contas', accountsFocus: { tool: 'codex', request: 2 } });
  });
});
