// The agent part of an instance's meta line: model, effort and account, the
// account changeable in place when the tool has saved accounts.
import { useState } from 'react';
import { accountLabel } from '../../core/agent/account_label';
import { accountChoiceNotice, accountPickerOptions, accountPickerValue } from '../../core/agent/account_picker';
import type { AgentStatus } from '../../core/agent/agent_status';
import { effortLabel } from '../../core/agent/effort_levels';
import { modelDisplayName } from '../../core/agent/model_names';
import { agent_switch_account } from '../../core/commands/agents';
import { ACCOUNT_AUTO } from '../../core/constants';
import { errorText } from '../../core/error_text';
import { takesAccount } from '../../core/instance/agent_fields';
import type { NoticeKind } from '../../core/state/notices';
import type { InstanceData } from '../../core/model/types';
import { updateInstanceData } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { OptionPicker } from '../common/OptionPicker';

interface Props {
  id: string;
  data: InstanceData;
  status: AgentStatus;
  // A coordinated session is open for the instance.
  open: boolean;
  notify: (text: string, kind?: NoticeKind) => void;
  onError: (text: string) => void;
}

export function AgentMeta({ id, data, status, open, notify, onError }: Props) {
  const store = useAppStore();
  const accounts = useApp((state) => state.accounts);
  const [switching, setSwitching] = useState(false);
  const model = status.session?.model || data.model || '';
  const effort = effortLabel(status.session?.effort || data.effort || '');
  const setting = data.account ?? '';
  const current = open ? status.account : null;
  const own = accounts.filter((account) => account.tool === data.tool);
  const value = accountPickerValue(data.tool, setting, accounts);

  const choose = async (choice: string) => {
    if (switching || choice === value) return;
    const saved = own.find((account) => account.id === choice);
    if (choice && choice !== ACCOUNT_AUTO && !saved) return;
    setSwitching(true);
    try {
      // A running session moves to the saved account before it is stored.
      if (saved && open) await agent_switch_account(id, saved.configDir);
      updateInstanceData(store, id, { account: choice });
      notify(accountChoiceNotice(choice, saved?.name ?? '', open), 'info');
    } catch (error) {
      onError(errorText(error));
    } finally {
      setSwitching(false);
    }
  };

  return (
    <>
      <span title={model ? `Modelo: ${model}` : 'Sem modelo configurado: a CLI usa o padrão dela'}>
        {model ? modelDisplayName(model) : 'modelo padrão'}
      </span>
      {effort && <span>{effort}</span>}
      {takesAccount(data.tool) && own.length > 0 ? (
        <span className="meta-account nodrag nopan nowheel" title="Conta em uso">
          <OptionPicker
            compact
            caption="Conta"
            label={`Conta de ${data.name}`}
            value={value}
            options={accountPickerOptions(data.tool, setting, accounts, current)}
            onChange={(choice) => void choose(choice)}
          />
        </span>
      ) : (
        <span title="Conta em uso">{accountLabel(data.tool, setting, accounts, current)}</span>
      )}
    </>
  );
}
