// The side panel of a log card: its source, the error words, whether agents
// hear of new errors, what it is for and who reads it.
import { changeCard } from '../../../core/actions/card_actions';
import { isShell } from '../../../core/commands/bridge';
import { DEFAULT_ERRORS } from '../../../core/logs/log_lines';
import type { LogCard, Workspace } from '../../../core/model/types';
import { isCommitEnter } from '../../common/enter_commits';
import { pickFile, pickFolder } from '../../common/pickers';
import { useAppStore } from '../../app_context';
import { OptionPicker } from '../../common/OptionPicker';
import { CardPanel } from '../CardPanel';
import { CardPanelEnd } from '../CardPanelEnd';
import { trimmed, useCardField, type CardField } from '../use_card_field';

type Text = 'name' | 'path' | 'command' | 'cwd' | 'errors';
const SOURCES = [
  { value: 'file', label: 'Arquivo', description: 'Acompanha um arquivo de log, como um tail -f' },
  { value: 'command', label: 'Comando', description: 'Roda um comando e guarda a saída: npm run dev, docker logs -f…' },
];

export function LogPanel({ workspace, card: stored }: { workspace: Workspace; card: LogCard }) {
  const store = useAppStore();
  const target = { workspaceId: workspace.id, list: 'logs' as const, card: stored };
  const fields: Record<Text, CardField> = {
    name: useCardField(target, 'name', { stored: trimmed }),
    path: useCardField(target, 'path', { stored: trimmed }),
    command: useCardField(target, 'command', { stored: trimmed }),
    cwd: useCardField(target, 'cwd', { stored: trimmed }),
    errors: useCardField(target, 'errors'),
  };
  const save = (patch: Partial<LogCard>) => changeCard(store, workspace.id, 'logs', stored.id, patch);
  const text = (field: Text, label: string, placeholder: string) => (
    <label className="field">
      <span>{label}</span>
      <input
        value={fields[field].value}
        placeholder={placeholder}
        onChange={(event) => fields[field].edit(event.target.value)}
        onBlur={fields[field].commit}
        onKeyDown={(event) => isCommitEnter(event) && fields[field].commit()}
      />
    </label>
  );
  const isFile = stored.source === 'file';

  return (
    <CardPanel label="Log" kind="Log" title={stored.name || 'Sem nome'} closeLabel="Fechar log">
      {text('name', 'Nome', 'api, worker, nginx…')}
      <div className="field">
        <span className="label">Fonte</span>
        <OptionPicker label="Fonte do log" value={stored.source} options={SOURCES} onChange={(source) => save({ source: source as LogCard['source'] })} />
      </div>
      {isFile ? (
        <div className="field-row">
          {text('path', 'Arquivo', '/caminho/para/app.log')}
          {isShell() && (
            <button
              type="button"
              className="btn-secondary"
              onClick={() =>
                void pickFile('Escolher o arquivo de log', stored.path || workspace.cwd).then((path) => path && save({ path }))
              }
            >
              Escolher
            </button>
          )}
        </div>
      ) : (
        <>
          {text('command', 'Comando', 'npm run dev')}
          <div className="field-row">
            {text('cwd', 'Pasta', workspace.cwd || 'Pasta onde o comando roda')}
            {isShell() && (
              <button
                type="button"
                className="btn-secondary"
                onClick={() =>
                  void pickFolder('Escolher a pasta do comando', stored.cwd || workspace.cwd).then((cwd) => cwd && save({ cwd }))
                }
              >
                Escolher
              </button>
            )}
          </div>
          <p className="muted">
            O Kestrova roda o comando e guarda as últimas 5 mil linhas. Os agentes só leem a saída; quem inicia e para é você, pelo
            card.
          </p>
        </>
      )}
      <p className="muted">Mudou a fonte com o log rodando? Pare e inicie de novo pelo card.</p>
      {text('errors', 'O que conta como erro', DEFAULT_ERRORS)}
      <p className="muted">Trechos separados por |, sem diferenciar maiúsculas.</p>
      <label className="check">
        <input type="checkbox" checked={stored.notify} onChange={(event) => save({ notify: event.target.checked })} />
        <span>Avisar erros ao agente</span>
        <small>Cada tarefa enviada a um agente ligado leva as linhas de erro que surgiram desde a tarefa anterior dele.</small>
      </label>
      <CardPanelEnd
        workspace={workspace}
        card={stored}
        list="logs"
        placeholder="Ex.: Saída do servidor de desenvolvimento do backend."
        accessTitle="Instâncias que leem"
        accessNote="Funciona nas sessões coordenadas, a partir da próxima tarefa."
        storeLinks={(links) => save({ links })}
      />
    </CardPanel>
  );
}
