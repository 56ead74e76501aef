// The side panel of a Docker card: its project, the actions on its services,
// pushes after the user's confirmation, "Log ao vivo", and what agents may do.
import { useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import { isShell } from '../../../core/commands/bridge';
import { docker_push_plan, docker_run } from '../../../core/commands/cards';
import { actionLabel, dockerTitle, offeredActions, outputHeading, type DockerOutput } from '../../../core/docker/docker_view';
import { liveLogCard } from '../../../core/docker/live_log';
import { errorText } from '../../../core/error_text';
import { newId } from '../../../core/ids';
import { workspaceWithCard } from '../../../core/model/card_changes';
import type { DockerCard, Workspace } from '../../../core/model/types';
import { showToast } from '../../../core/notifications/toasts';
import { updateWorkspace } from '../../../core/state/app_store';
import { pickFolder } from '../../common/pickers';
import { useAppStore } from '../../app_context';
import { OptionPicker } from '../../common/OptionPicker';
import { CardPanel } from '../CardPanel';
import { CardPanelEnd } from '../CardPanelEnd';
import { trimmed, useCardField, type CardField } from '../use_card_field';
import { useDockerStatus } from './use_docker_status';

type Text = 'name' | 'compose' | 'image';
const ACCESS_LEVELS = [
  { value: 'read', label: 'Somente status e logs', description: 'O agente vê os serviços e lê os logs, sem mexer em nada' },
  { value: 'write', label: 'Controle liberado', description: 'O agente também sobe, para, reinicia e faz build. O push sempre pede a sua confirmação' },
];
interface PushTarget {
  image: string;
  registry: string;
}

export function DockerPanel({ workspace, card }: { workspace: Workspace; card: DockerCard }) {
  const store = useAppStore();
  const target = { workspaceId: workspace.id, list: 'dockers' as const, card };
  const fields: Record<Text, CardField> = {
    name: useCardField(target, 'name', { stored: trimmed }),
    compose: useCardField(target, 'compose', { stored: trimmed }),
    image: useCardField(target, 'image', { stored: trimmed }),
  };
  const [service, setService] = useState('');
  const [busy, setBusy] = useState('');
  const [output, setOutput] = useState<DockerOutput | null>(null);
  const [confirm, setConfirm] = useState<'push' | 'down' | null>(null);
  const [plan, setPlan] = useState<PushTarget[]>([]);
  const { status, checking, refresh } = useDockerStatus(card, null);

  const save = (patch: Partial<DockerCard>) => changeCard(store, workspace.id, 'dockers', card.id, patch);
  const hasCompose = Boolean(status?.compose);
  const ready = isShell() && card.cwd.trim() !== '' && busy === '' && !checking;

  const run = async (action: string) => {
    const images = action === 'push' ? plan.map((target) => target.image) : undefined;
    setConfirm(null);
    setPlan([]);
    setBusy(action);
    setOutput(null);
    try {
      const result = await docker_run<{ ok: boolean; output: string; ms: number }>(card, action, service, images);
      setOutput({ ...result, action });
    } catch (failure) {
      setOutput({ ok: false, output: errorText(failure), ms: 0, action });
    } finally {
      setBusy('');
    }
    if (action !== 'logs') void refresh();
  };

  const askPush = async () => {
    setPlan([]);
    setOutput(null);
    setBusy('push');
    try {
      setPlan(await docker_push_plan<PushTarget[]>(card, service));
      setConfirm('push');
    } catch (failure) {
      setOutput({ ok: false, output: errorText(failure), ms: 0, action: 'push' });
    } finally {
      setBusy('');
    }
  };

  const liveLogs = () => {
    if (!status?.compose) return;
    const log = liveLogCard(card, status.compose, service, newId());
    updateWorkspace(store, workspace.id, (current) => workspaceWithCard(current, 'logs', log));
    store.setState({ selectedCard: { list: 'logs', id: log.id }, selectedLink: null });
    showToast(store, 'Card de log criado. Clique em iniciar nele para acompanhar os logs ao vivo.');
  };

  const text = (field: Text, label: string, placeholder: string) => (
    <label className="field">
      <span>{label}</span>
      <input
        value={fields[field].value}
        placeholder={placeholder}
        onChange={(event) => fields[field].edit(event.target.value)}
        onBlur={fields[field].commit}
      />
    </label>
  );

  const statusLine = checking
    ? 'Consultando o Docker…'
    : status?.message || (card.cwd.trim() ? 'Sem status ainda.' : 'Escolha a pasta do projeto.');

  return (
    <CardPanel label="Docker" kind="Docker" title={dockerTitle(card, 'Sem nome')} closeLabel="Fechar Docker">
      {text('name', 'Nome', 'loja, api…')}
      <div className="field-row">
        <label className="field">
          <span>Pasta do projeto</span>
          <input value={card.cwd} readOnly />
        </label>
        {isShell() && (
          <button
            type="button"
            className="btn-secondary"
            onClick={() => void pickFolder('Escolher a pasta do projeto', card.cwd).then((cwd) => cwd && save({ cwd }))}
          >
            Escolher
          </button>
        )}
      </div>
      {text('compose', 'Arquivo compose', 'compose.yaml (encontrado na pasta)')}
      {text('image', 'Imagem', 'usuario/app:latest (sem compose, para build e push)')}
      <p className="muted">
        Os comandos usam o docker desta máquina. O push usa o seu docker login; o Kestrova não guarda nenhuma credencial.
      </p>
      <pre className={`docker-status${status && !status.ok ? ' failed' : ''}`}>{statusLine}</pre>
      {hasCompose && (
        <div className="field">
          <span className="label">Serviço</span>
          <OptionPicker
            label="Serviço"
            value={service}
            onChange={setService}
            options={[
              { value: '', label: 'Todos os serviços' },
              ...(status?.services ?? []).map((entry) => ({ value: entry.name, label: entry.name, description: entry.status || entry.state })),
            ]}
          />
        </div>
      )}
      <div className="docker-actions">
        {offeredActions(hasCompose).map(({ action, label }) => (
          <button
            key={action}
            type="button"
            className={action === 'down' ? 'btn-danger' : 'btn-secondary'}
            disabled={!ready}
            onClick={() => (action === 'push' ? void askPush() : action === 'down' ? setConfirm('down') : void run(action))}
          >
            {busy === action ? 'Rodando…' : label}
          </button>
        ))}
        <button
          type="button"
          className="btn-secondary"
          disabled={!hasCompose}
          title="Cria um card de log que acompanha docker compose logs -f"
          onClick={liveLogs}
        >
          Log ao vivo
        </button>
      </div>
      {confirm === 'push' && (
        <div className="docker-confirm" role="group" aria-label="Confirmar push">
          <p>Enviar estas imagens com o seu docker login?</p>
          <ul>
            {plan.map((target) => (
              <li key={target.image}>
                {target.image} → {target.registry}
              </li>
            ))}
          </ul>
          <div className="card-panel-actions">
            <button type="button" className="btn-primary" onClick={() => void run('push')}>
              Enviar
            </button>
            <button type="button" className="btn-secondary" onClick={() => (setConfirm(null), setPlan([]))}>
              Cancelar
            </button>
          </div>
        </div>
      )}
      {confirm === 'down' && (
        <div className="docker-confirm" role="group" aria-label="Confirmar derrubar">
          <p>Derrubar todos os serviços deste compose? Os containers são removidos; volumes e imagens ficam.</p>
          <div className="card-panel-actions">
            <button type="button" className="btn-danger" onClick={() => void run('down')}>
              Derrubar
            </button>
            <button type="button" className="btn-secondary" onClick={() => setConfirm(null)}>
              Cancelar
            </button>
          </div>
        </div>
      )}
      {output && (
        <div className={`docker-output${output.ok ? ' ok' : ' failed'}`} aria-label={`Saída de ${actionLabel(output.action)}`}>
          <strong>{outputHeading(output)}</strong>
          <pre>{output.output || '(sem saída)'}</pre>
        </div>
      )}
      <div className="field">
        <span className="label">Permissão do agente</span>
        <OptionPicker
          label="Permissão do Docker"
          value={card.write ? 'write' : 'read'}
          options={ACCESS_LEVELS}
          onChange={(level) => save({ write: level === 'write' })}
        />
      </div>
      <CardPanelEnd
        workspace={workspace}
        card={card}
        list="dockers"
        placeholder="Ex.: API e banco da loja em desenvolvimento."
        trim
        accessTitle="Instâncias com acesso"
        accessNote="Funciona nas sessões coordenadas e vale a partir da próxima tarefa."
        storeLinks={(links) => save({ links })}
      />
    </CardPanel>
  );
}
