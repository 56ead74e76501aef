// The schedule card's settings beside the canvas.
import type { SavedRequest } from '../../../core/api/api_card_model';
import { isAgentTool } from '../../../core/constants';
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
  schedule_time_typed,
  type ScheduleRun,
} from '../../../core/schedules/schedule_model';
import { requestScheduleRun, schedule_is_running } from '../../../core/schedules/schedule_runner';
import { updateWorkspace } from '../../../core/state/app_store';
import { useAppStore } from '../../app_context';
import { isCommitEnter } from '../../common/enter_commits';
import { OptionPicker } from '../../common/OptionPicker';
import type { PickerOption } from '../../common/option_picker_logic';
import { Switch } from '../../common/Switch';
import { CardAccessList } from '../CardAccessList';
import { CardPanel } from '../CardPanel';
import { removeKindCard } from '../card_registry';
import { useCardField, type CardField, type FieldWrite } from '../use_card_field';

const KINDS = [
  { value: 'interval', label: 'A cada intervalo', description: 'De 5 em 5 minutos ou mais' },
  { value: 'daily', label: 'Todo dia', description: 'No horário escolhido' },
  { value: 'weekly', label: 'Dias da semana', description: 'Nos dias e no horário escolhidos' },
];
const READ_METHODS = ['GET', 'HEAD', 'OPTIONS'];

// "Nenhuma", then every saved request of the workspace's API cards.
function requestOptions(workspace: Workspace): PickerOption[] {
  const saved = (workspace.apis ?? []).flatMap((card) =>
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
  return [{ value: '', label: 'Nenhuma', description: 'Só o prompt' }, ...saved];
}

export function SchedulePanel({ workspace, card }: { workspace: Workspace; card: CardBase }) {
  const store = useAppStore();
  const schedule = card as ScheduleCard;
  const target = { workspaceId: workspace.id, list: 'schedules' as const, card: schedule };
  const change = (patch: Partial<ScheduleCard>) =>
    updateWorkspace(store, workspace.id, (current) => ({
      ...current,
      schedules: (current.schedules ?? []).map((entry) => (entry.id === schedule.id ? schedule_changed(entry, patch) : entry)),
    }));
  // Each field's text as the schedule keeps it, the change written so that the next run follows.
  const written = (stored?: (text: string) => unknown): FieldWrite => ({ stored, apply: change });
  const name = useCardField(target, 'name', written());
  const prompt = useCardField(target, 'prompt', written());
  const every = useCardField(
    target,
    'every',
    written((text) => clampedNumber(text, SCHEDULE_MIN_INTERVAL, Number.MAX_SAFE_INTEGER, SCHEDULE_MIN_INTERVAL)),
  );
  const perDay = useCardField(target, 'perDay', written((text) => clampedNumber(text, 1, PER_DAY_MAX, 1)));
  const time = useCardField(target, 'time', written((text) => schedule_time_typed(text) ?? schedule.time));
  const agents = workspace.nodes.filter((node) => isAgentTool(node.data.tool));
  const linkedAgents = schedule.links.filter((id) => agents.some((node) => node.id === id)).length;
  const runnable = schedule_ready(schedule) && (linkedAgents > 0 || schedule.api !== undefined);
  const running = schedule_is_running(schedule.id);
  const options = requestOptions(workspace);
  const apiValue = schedule.api ? `${schedule.api.card}:${schedule.api.request}` : '';
  const apiGone = schedule.api && !(workspace.apis ?? []).some((api) => api.id === schedule.api!.card);
  const history = schedule.history as ScheduleRun[];
  const runsToday = schedule.today?.day === schedule_day_key(Date.now()) ? schedule.today.runs : 0;
  const chooseApi = (value: string) => {
    const [cardId, requestId] = value.split(':');
    change({ api: value ? { card: cardId, request: requestId } : undefined });
  };
  const state = !runnable
    ? 'Escreva o prompt e ligue a uma instância, ou escolha uma requisição de API.'
    : schedule.enabled && schedule.next
      ? `Próxima: ${schedule_time_text(schedule.next)}. Roda só com o Kestrova aberto.`
      : 'Ligue para começar a rodar.';
  const onEnter = (field: CardField) => (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (isCommitEnter(event)) field.commit();
  };

  return (
    <CardPanel label="Agendamento" kind="Agendamento" title={schedule_label(schedule)} closeLabel="Fechar agendamento">
      <Switch
        title={schedule.enabled ? 'Ligado' : 'Desligado'}
        ariaLabel="Ligar agendamento"
        checked={schedule.enabled}
        onChange={(on) => change(on ? { enabled: true, failures: 0 } : { enabled: false })}
        whenOn={state}
        whenOff={state}
      />
      <label className="field">
        <span>Nome</span>
        <input
          aria-label="Nome do agendamento"
          placeholder="Resumo diário, health check…"
          maxLength={60}
          value={name.value}
          onChange={(event) => name.edit(event.target.value)}
          onBlur={name.commit}
        />
      </label>
      <label className="field">
        <span>Prompt</span>
        <textarea
          aria-label="Prompt do agendamento"
          rows={4}
          maxLength={8000}
          placeholder="Ex.: Rode os testes e me diga o que quebrou desde ontem."
          value={prompt.value}
          onChange={(event) => prompt.edit(event.target.value)}
          onBlur={prompt.commit}
        />
        <small>Vai para todas as instâncias ligadas. Com uma API escolhida, a resposta dela vai junto, no fim do prompt.</small>
      </label>
      <div className="field">
        <span className="label">Quando</span>
        <OptionPicker label="Quando roda" value={schedule.kind} options={KINDS} onChange={(kind) => change({ kind: kind as ScheduleCard['kind'] })} />
      </div>
      {schedule.kind === 'interval' ? (
        <label className="inline-field">
          <span>A cada</span>
          <input
            type="number"
            min={SCHEDULE_MIN_INTERVAL}
            step={5}
            aria-label="Minutos entre execuções"
            value={every.value}
            onChange={(event) => every.edit(event.target.value)}
            onBlur={every.commit}
            onKeyDown={onEnter(every)}
          />
          <span>minutos</span>
        </label>
      ) : (
        <label className="inline-field">
          <span>Horário</span>
          <input
            aria-label="Horário"
            inputMode="numeric"
            placeholder="09:00"
            maxLength={5}
            value={time.value}
            onChange={(event) => time.edit(event.target.value)}
            onBlur={time.commit}
            onKeyDown={onEnter(time)}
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
      <label className="inline-field">
        <span>No máximo</span>
        <input
          type="number"
          min={1}
          max={PER_DAY_MAX}
          aria-label="Execuções por dia"
          value={perDay.value}
          onChange={(event) => perDay.edit(event.target.value)}
          onBlur={perDay.commit}
          onKeyDown={onEnter(perDay)}
        />
        <span>execuções por dia {runsToday > 0 && `(${runsToday} hoje)`}</span>
      </label>
      <div className="field">
        <span className="label">Requisição de API</span>
        <OptionPicker label="Requisição de API" value={apiValue} options={options} onChange={chooseApi} />
        <small>
          {(workspace.apis ?? []).length === 0
            ? 'Ative o plugin API e salve uma requisição para usar aqui.'
            : apiGone
              ? 'O card de API escolhido não existe mais.'
              : 'Roda uma requisição salva do card de API. Num card somente leitura, só GET, HEAD e OPTIONS. Você também pode arrastar deste card até o card de API.'}
        </small>
      </div>
      <h3>Instâncias que recebem o prompt</h3>
      <CardAccessList
        workspace={workspace}
        card={schedule}
        store={(links) => change({ links })}
        checkLabel={(name) => `Enviar para ${name}`}
        empty="Crie uma instância de Claude Code, Codex, OpenCode ou Cursor para receber o prompt."
        note="Com o card ocupado, o prompt espera na fila. Com a sessão fechada, ela abre. Depois de 3 erros seguidos o agendamento se desliga e avisa."
      />
      <button type="button" className="btn-primary" disabled={!runnable || running} onClick={() => requestScheduleRun(schedule.id)}>
        {running ? 'Rodando…' : 'Executar agora'}
      </button>
      {history.length > 0 && (
        <details open className="schedule-history">
          <summary>Histórico ({history.length})</summary>
          <ul>
            {history.map((entry, index) => (
              <li key={index} className={`run-${entry.status}`}>
                {schedule_time_text(entry.time)} · {schedule_status_text(entry.status)}
                {entry.text && <p>{entry.text}</p>}
              </li>
            ))}
          </ul>
        </details>
      )}
      <button type="button" className="btn-danger" onClick={() => removeKindCard(store, workspace.id, 'schedules', schedule.id)}>
        Remover card
      </button>
    </CardPanel>
  );
}
