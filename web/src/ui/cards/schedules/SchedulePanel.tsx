// The schedule card's settings beside the canvas.
import { useEffect, useState } from 'react';
import type { SavedRequest } from '../../../core/api/api_card_model';
import { isAgentTool, toolInfo } from '../../../core/constants';
import type { CardBase, ScheduleCard, Workspace } from '../../../core/model/types';
import {
  DAY_INITIALS,
  DAY_NAMES,
  PER_DAY_MAX,
  SCHEDULE_MIN_INTERVAL,
  clampedNumber,
  schedule_changed,
  schedule_day_key,
  schedule_label,
  schedule_ready,
  schedule_status_text,
  schedule_time_text,
  type ScheduleRun,
} from '../../../core/schedules/schedule_model';
import { requestScheduleRun, schedule_is_running } from '../../../core/schedules/schedule_runner';
import { updateWorkspace } from '../../../core/state/app_store';
import { useAppStore } from '../../app_context';
import { removeKindCard } from '../card_registry';

const KINDS = [
  { value: 'interval', label: 'A cada intervalo', description: 'De 5 em 5 minutos ou mais' },
  { value: 'daily', label: 'Todo dia', description: 'No horário escolhido' },
  { value: 'weekly', label: 'Dias da semana', description: 'Nos dias e no horário escolhidos' },
];
const READ_METHODS = ['GET', 'HEAD', 'OPTIONS'];

// Every saved request of the workspace's API cards, as the drop-down offers it.
function requestOptions(workspace: Workspace) {
  return (workspace.apis ?? []).flatMap((card) =>
    ((card.requests ?? []) as SavedRequest[]).map((request) => {
      const readOnly = !card.write && !READ_METHODS.includes(request.method.toUpperCase());
      return {
        value: `${card.id}:${request.id}`,
        label: `${card.name || card.baseUrl || 'API'} · ${request.name || `${request.method} ${request.path}`}`,
        description: `${request.method} ${request.path || '/'}${readOnly ? ' · o card é somente leitura' : ''}`,
        disabled: readOnly,
      };
    }),
  );
}

export function SchedulePanel({ workspace, card }: { workspace: Workspace; card: CardBase }) {
  const store = useAppStore();
  const schedule = card as ScheduleCard;
  const [name, setName] = useState(schedule.name);
  const [prompt, setPrompt] = useState(schedule.prompt);
  const [every, setEvery] = useState(String(schedule.every));
  const [perDay, setPerDay] = useState(String(schedule.perDay));
  useEffect(() => {
    setName(schedule.name);
    setPrompt(schedule.prompt);
    setEvery(String(schedule.every));
    setPerDay(String(schedule.perDay));
  }, [schedule.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const change = (patch: Partial<ScheduleCard>) =>
    updateWorkspace(store, workspace.id, (current) => ({
      ...current,
      schedules: (current.schedules ?? []).map((entry) => (entry.id === schedule.id ? schedule_changed(entry, patch) : entry)),
    }));
  const agents = workspace.nodes.filter((node) => isAgentTool(node.data.tool));
  const linkedAgents = schedule.links.filter((id) => agents.some((node) => node.id === id)).length;
  const runnable = schedule_ready(schedule) && (linkedAgents > 0 || schedule.api !== undefined);
  const running = schedule_is_running(schedule.id);
  const options = requestOptions(workspace);
  const apiValue = schedule.api ? `${schedule.api.card}:${schedule.api.request}` : '';
  const apiGone = schedule.api && !(workspace.apis ?? []).some((api) => api.id === schedule.api!.card);
  const history = schedule.history as ScheduleRun[];
  const runsToday = schedule.today?.day === schedule_day_key(Date.now()) ? schedule.today.runs : 0;
  const commitEvery = () => {
    const value = clampedNumber(every, SCHEDULE_MIN_INTERVAL, Number.MAX_SAFE_INTEGER, SCHEDULE_MIN_INTERVAL);
    setEvery(String(value));
    if (value !== schedule.every) change({ every: value });
  };
  const commitPerDay = () => {
    const value = clampedNumber(perDay, 1, PER_DAY_MAX, 1);
    setPerDay(String(value));
    if (value !== schedule.perDay) change({ perDay: value });
  };
  const onEnter = (commit: () => void) => (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commit();
  };

  return (
    <aside className="side-panel" aria-label="Agendamento">
      <header className="side-panel-header">
        <span className="card-panel-kind">Agendamento</span>
        <h3>{schedule_label(schedule)}</h3>
        <button type="button" className="icon-button" aria-label="Fechar agendamento" onClick={() => store.setState({ selectedCard: null })}>
          ×
        </button>
      </header>
      <label className="check">
        <input
          type="checkbox"
          role="switch"
          aria-label="Ligar agendamento"
          checked={schedule.enabled}
          onChange={(event) => change(event.target.checked ? { enabled: true, failures: 0 } : { enabled: false })}
        />
        <b>{schedule.enabled ? 'Ligado' : 'Desligado'}</b>
        <small>
          {!runnable
            ? 'Escreva o prompt e ligue a uma instância, ou escolha uma requisição de API.'
            : schedule.enabled && schedule.next
              ? `Próxima: ${schedule_time_text(schedule.next)}. Roda só com o Kestrova aberto.`
              : 'Ligue para começar a rodar.'}
        </small>
      </label>
      <label>
        Nome
        <input
          aria-label="Nome do agendamento"
          placeholder="Resumo diário, health check…"
          maxLength={60}
          value={name}
          onChange={(event) => setName(event.target.value)}
          onBlur={() => name !== schedule.name && change({ name })}
        />
      </label>
      <label>
        Prompt
        <textarea
          aria-label="Prompt do agendamento"
          rows={4}
          maxLength={8000}
          placeholder="Ex.: Rode os testes e me diga o que quebrou desde ontem."
          value={prompt}
          onChange={(event) => setPrompt(event.target.value)}
          onBlur={() => prompt !== schedule.prompt && change({ prompt })}
        />
        <small>Vai para todas as instâncias ligadas. Com uma API escolhida, a resposta dela vai junto, no fim do prompt.</small>
      </label>
      <label>
        Quando
        <select aria-label="Quando roda" value={schedule.kind} onChange={(event) => change({ kind: event.target.value as ScheduleCard['kind'] })}>
          {KINDS.map((kind) => (
            <option key={kind.value} value={kind.value} title={kind.description}>
              {kind.label}
            </option>
          ))}
        </select>
      </label>
      {schedule.kind === 'interval' ? (
        <label>
          A cada
          <input
            type="number"
            min={SCHEDULE_MIN_INTERVAL}
            step={5}
            aria-label="Minutos entre execuções"
            value={every}
            onChange={(event) => setEvery(event.target.value)}
            onBlur={commitEvery}
            onKeyDown={onEnter(commitEvery)}
          />
          minutos
        </label>
      ) : (
        <label>
          Horário
          <input
            type="time"
            aria-label="Horário"
            value={schedule.time}
            onChange={(event) => event.target.value && change({ time: event.target.value })}
          />
        </label>
      )}
      {schedule.kind === 'weekly' && (
        <div role="group" aria-label="Dias" className="schedule-days">
          {DAY_INITIALS.map((initial, day) => (
            <button
              type="button"
              key={day}
              aria-label={DAY_NAMES[day]}
              title={DAY_NAMES[day]}
              aria-pressed={schedule.days.includes(day)}
              onClick={() =>
                change({ days: schedule.days.includes(day) ? schedule.days.filter((entry) => entry !== day) : [...schedule.days, day] })
              }
            >
              {initial}
            </button>
          ))}
        </div>
      )}
      <label>
        No máximo
        <input
          type="number"
          min={1}
          max={PER_DAY_MAX}
          aria-label="Execuções por dia"
          value={perDay}
          onChange={(event) => setPerDay(event.target.value)}
          onBlur={commitPerDay}
          onKeyDown={onEnter(commitPerDay)}
        />
        execuções por dia {runsToday > 0 && `(${runsToday} hoje)`}
      </label>
      <label>
        Requisição de API
        <select
          value={apiValue}
          onChange={(event) => {
            const [cardId, requestId] = event.target.value.split(':');
            change({ api: event.target.value ? { card: cardId, request: requestId } : undefined });
          }}
        >
          <option value="" title="Só o prompt">
            Nenhuma
          </option>
          {options.map((option) => (
            <option key={option.value} value={option.value} disabled={option.disabled} title={option.description}>
              {option.label}
            </option>
          ))}
        </select>
        <small>
          {(workspace.apis ?? []).length === 0
            ? 'Ative o plugin API e salve uma requisição para usar aqui.'
            : apiGone
              ? 'O card de API escolhido não existe mais.'
              : 'Roda uma requisição salva do card de API. Num card somente leitura, só GET, HEAD e OPTIONS. Você também pode arrastar deste card até o card de API.'}
        </small>
      </label>
      <div className="field">
        Instâncias que recebem o prompt
        {agents.length === 0 && <small>Crie uma instância de Claude Code, Codex, OpenCode ou Cursor para receber o prompt.</small>}
        {agents.map((node) => (
          <label className="check" key={node.id}>
            <input
              type="checkbox"
              aria-label={`Enviar para ${node.data.name}`}
              checked={schedule.links.includes(node.id)}
              onChange={(event) =>
                change({ links: event.target.checked ? [...schedule.links, node.id] : schedule.links.filter((id) => id !== node.id) })
              }
            />
            {node.data.name}
            <small>
              {toolInfo(node.data.tool)?.label}, {node.data.role}
            </small>
          </label>
        ))}
        <small>
          Com o card ocupado, o prompt espera na fila. Com a sessão fechada, ela abre. Depois de 3 erros seguidos o agendamento se
          desliga e avisa.
        </small>
      </div>
      <button type="button" className="primary-button" disabled={!runnable || running} onClick={() => requestScheduleRun(schedule.id)}>
        {running ? 'Rodando…' : 'Executar agora'}
      </button>
      {history.length > 0 && (
        <details open>
          <summary>Histórico ({history.length})</summary>
          <ul className="schedule-history">
            {history.map((entry, index) => (
              <li key={index} className={`run-${entry.status}`}>
                {schedule_time_text(entry.time)} · {schedule_status_text(entry.status)}
                {entry.text && <p>{entry.text}</p>}
              </li>
            ))}
          </ul>
        </details>
      )}
      <button type="button" className="danger-button" onClick={() => removeKindCard(store, workspace.id, 'schedules', schedule.id)}>
        Remover card
      </button>
    </aside>
  );
}
