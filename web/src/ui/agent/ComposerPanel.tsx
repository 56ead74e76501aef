// The pop-over panels that /status, /usage and /help open above the composer.
import type { AgentStatus } from '../../core/agent/agent_status';
import type { PanelName } from '../../core/composer/composer_draft';
import { statusRows } from '../../core/composer/instance_panels';
import { SLASH_COMMANDS } from '../../core/composer/slash_commands';
import type { InstanceData } from '../../core/model/types';
import { useApp } from '../app_context';
import { PanelFrame } from './ComposerPanelFrame';
import { ComposerUsagePanel } from './ComposerUsagePanel';


interface Props {
  name: PanelName;
  data: InstanceData;
  status: AgentStatus;
  state: string;
  onClose: () => void;
}

const KEYS: [string, string][] = [
  ['@', 'Referenciar um arquivo ou pasta da instância'],
  ['Enter', 'Enviar'],
  ['Shift+Enter', 'Nova linha'],
  ['Tab', 'Completar o comando ou arquivo sugerido'],
  ['↑ ↓', 'Mensagens anteriores'],
  ['Ctrl+B', 'Rodar em segundo plano'],
  ['Esc', 'Cancelar o turno em andamento'],
];

export function ComposerPanel({ name, data, status, state, onClose }: Props) {
  const accounts = useApp((app) => app.accounts);
  if (name === 'usage') return <ComposerUsagePanel data={data} accounts={accounts} onClose={onClose} />;
  if (name === 'status') {
    const rows = statusRows(data, accounts, { session: status.session, context: status.context, state });
    return (
      <PanelFrame title="Status da instância" onClose={onClose}>
        <dl className="panel-rows">
          {rows.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd title={value}>{value}</dd>
            </div>
          ))}
        </dl>
      </PanelFrame>
    );
  }
  return (
    <PanelFrame title="Comandos e atalhos" onClose={onClose}>
      <dl className="panel-rows">
        {SLASH_COMMANDS.map((command) => (
          <div key={command.name}>
            <dt>
              /{command.name} {command.hint && <em>{command.hint}</em>}
            </dt>
            <dd>{command.description}</dd>
          </div>
        ))}
        {KEYS.map(([key, meaning]) => (
          <div key={key}>
            <dt>
              <kbd>{key}</kbd>
            </dt>
            <dd>{meaning}</dd>
          </div>
        ))}
      </dl>
    </PanelFrame>
  );
}
