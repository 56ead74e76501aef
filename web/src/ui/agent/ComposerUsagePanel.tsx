// The /usage panel: how much of each command-line account's plan is used.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { isShell } from '../../core/commands/bridge';
import { account_usage, type AccountUsage } from '../../core/commands/accounts';
import { accountInUse, usageAccounts } from '../../core/composer/instance_panels';
import { errorText } from '../../core/error_text';
import type { CliAccount, InstanceData } from '../../core/model/types';
import { UsageMeter } from '../common/UsageMeter';
import { PanelFrame } from './ComposerPanelFrame';

type Reading = { usage: AccountUsage } | { failed: string };

interface Props {
  data: InstanceData;
  accounts: readonly CliAccount[];
  onClose: () => void;
}

export function ComposerUsagePanel({ data, accounts, onClose }: Props) {
  const rows = usageAccounts(data.tool, accounts);
  const [readings, setReadings] = useState<Record<string, Reading>>({});
  // Answers of an earlier reading, or after the panel closed, are dropped.
  const round = useRef(0);

  const read = useCallback(() => {
    const current = ++round.current;
    setReadings({});
    if (!isShell()) return;
    for (const account of usageAccounts(data.tool, accounts)) {
      const keep = (reading: Reading) => round.current === current && setReadings((now) => ({ ...now, [account.id]: reading }));
      account_usage(account.tool, account.configDir).then(
        (usage) => keep({ usage }),
        (error) => keep({ failed: errorText(error) }),
      );
    }
  }, [data.tool, accounts]);

  useEffect(() => {
    read();
    const rounds = round;
    return () => {
      rounds.current++;
    };
  }, [read]);

  return (
    <PanelFrame
      title="Uso das contas"
      onClose={onClose}
      actions={
        <button type="button" className="icon-button" aria-label="Atualizar uso das contas" title="Atualizar uso das contas" onClick={read}>
          <RefreshCw size={13} aria-hidden />
        </button>
      }
    >
      {data.account === 'auto' && (
        <p className="muted small">Esta instância usa o rodízio automático: abre na conta com mais folga e troca quando o limite estoura.</p>
      )}
      <ul className="usage-rows">
        {rows.map((account) => (
          <UsageRow key={account.id} account={account} inUse={accountInUse(data, account)} reading={readings[account.id]} />
        ))}
      </ul>
    </PanelFrame>
  );
}

function UsageRow({ account, inUse, reading }: { account: CliAccount; inUse: boolean; reading: Reading | undefined }) {
  const usage = reading && 'usage' in reading ? reading.usage : undefined;
  const windows = usage?.limits?.windows ?? [];
  const problem = reading && 'failed' in reading ? reading.failed : windows.length === 0 ? usage?.error : '';
  return (
    <li>
      <div className="usage-account">
        <strong>{account.name}</strong>
        {inUse && <span className="badge">em uso</span>}
        {usage?.blocked && <span className="badge danger">no limite</span>}
      </div>
      {!reading ? (
        <span className="muted small">Lendo o uso…</span>
      ) : problem ? (
        <span className="muted small">Uso indisponível: {problem}</span>
      ) : (
        windows.map((window) => <UsageMeter key={window.id} window={window} />)
      )}
    </li>
  );
}
