// The prompt shown when the session's account hit its limit and the
// coordinator found no account to continue on by itself.
import { AlertTriangle } from 'lucide-react';
import { useState } from 'react';
import { accountChoiceHeader, accountLabel } from '../../core/agent/account_label';
import type { AgentStatus } from '../../core/agent/agent_status';
import { textOf } from '../../core/agent/payload';
import { ACCOUNT_AUTO } from '../../core/constants';
import { agent_stop, agent_switch_account } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';
import type { InstanceData } from '../../core/model/types';
import { updateInstanceData } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';

interface Props {
  id: string;
  data: InstanceData;
  status: AgentStatus;
  onCleared: () => void;
  onError: (text: string) => void;
}

export function AccountChoicePrompt({ id, data, status, onCleared, onError }: Props) {
  const store = useAppStore();
  const accounts = useApp((state) => state.accounts);
  const [switching, setSwitching] = useState(false);
  const choice = status.accountChoice;
  if (!choice) return null;
  const setting = data.account ?? '';

  const stop = () => {
    onCleared();
    agent_stop(id).catch((error) => onError(errorText(error)));
  };
  const continueOn = async (dir: string) => {
    setSwitching(true);
    try {
      await agent_switch_account(id, dir);
      const saved = accounts.find((account) => account.configDir === dir);
      if (saved && setting !== ACCOUNT_AUTO) updateInstanceData(store, id, { account: saved.id });
      onCleared();
    } catch (error) {
      onError(errorText(error));
    } finally {
      setSwitching(false);
    }
  };

  return (
    <div className="approval-prompt nodrag nopan" role="group" aria-label="Continuar com outra conta">
      <header>
        <AlertTriangle size={14} aria-hidden /> {accountChoiceHeader(choice.reason, accountLabel(data.tool, setting, accounts, status.account))}
      </header>
      <p>A tarefa ficou em espera. Continue com outra conta, na mesma conversa quando der, ou pare a instância.</p>
      <footer>
        <button type="button" className="btn-secondary" disabled={switching} onClick={stop}>
          Parar
        </button>
        {choice.choices.map((entry, index) => {
          const fields = (entry ?? {}) as Record<string, unknown>;
          return (
            <button
              key={index}
              type="button"
              className="btn-primary"
              disabled={switching}
              onClick={() => void continueOn(textOf(fields, 'dir'))}
            >
              Continuar com {textOf(fields, 'name') || 'outra conta'}
            </button>
          );
        })}
      </footer>
    </div>
  );
}
