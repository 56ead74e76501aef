// Shown while the session's tool has no login: it says so in words of the
// program's own, and leads to the tool's group of "Contas".
import { LogIn } from 'lucide-react';
import { openAccounts } from '../../core/accounts/login_required';
import type { AgentStatus } from '../../core/agent/agent_status';
import { useAppStore } from '../app_context';

export function LoginPrompt({ login }: { login: NonNullable<AgentStatus['login']> }) {
  const store = useAppStore();
  return (
    <div className="approval-prompt nodrag nopan" role="group" aria-label="Conta sem login">
      <header>
        <LogIn size={14} aria-hidden /> {login.message}
      </header>
      <footer>
        <button type="button" className="btn-primary" onClick={() => openAccounts(store, login.tool)}>
          Abrir Contas
        </button>
      </footer>
    </div>
  );
}
