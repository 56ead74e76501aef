// A tool without a login leads the user to "Contas", opened at that tool's
// group, wherever the tool said so: an instance, the assistant, an AI commit.
import type { AppStore } from '../state/app_store';

// The names the back end's sentence gives the tools.
const SENTENCE_TOOLS: Record<string, string> = {
  'Claude Code': 'claude',
  Codex: 'codex',
  OpenCode: 'opencode',
  'Cursor CLI': 'cursor',
};

export function openAccounts(store: AppStore, tool: string): void {
  store.setState((state) => ({
    settingsOpen: true,
    settingsSection: 'Contas',
    accountsFocus: { tool, request: (state.accountsFocus?.request ?? 0) + 1 },
  }));
}

// The tool a command's failure says has no login, from the back end's own
// sentence ("O Claude Code não está conectado a uma conta. …"); null for any
// other failure.
export function loginRequiredTool(text: string): string | null {
  const found = /^O (.+?) não está conectado a uma conta\./.exec(text);
  return found ? (SENTENCE_TOOLS[found[1]] ?? null) : null;
}
