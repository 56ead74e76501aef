// The report at the end of a flow as the conversation shows it: a heading, the
// figures of time, tokens, cost and plan use, and one row per agent; read
// leniently from the flow_report payload.
import { formatNumber } from '../text';
import { flagOf, listOf, numberOf, textOf, type Payload } from './payload';

export interface ReportFigure {
  term: string;
  value: string;
  // The small line under the value.
  note?: string;
}

export interface ReportAgent {
  name: string;
  turns: string;
  fresh: string;
  cacheRead: string;
}

export interface FlowReport {
  interrupted: boolean;
  heading: string;
  figures: ReportFigure[];
  // Why the plan's use is not shown, or empty when it is.
  limitsNote: string;
  agents: ReportAgent[];
}

export const LIMITS_MISSING = 'Uso do plano indisponível: a CLI não informou os limites (conta por API key ou leitura recusada).';
export const LIMITS_WITHOUT_LOGIN = 'Uso do plano indisponível: a CLI não está conectada a uma conta. Entre em Configurações › Contas.';

function limitsNote(payload: Payload, limits: unknown[]): string {
  if (limits.length > 0) return '';
  return flagOf(payload, 'loginRequired') ? LIMITS_WITHOUT_LOGIN : LIMITS_MISSING;
}

const CACHE_NOTE = 'Contexto reenviado a cada chamada de ferramenta; custa cerca de 10% da entrada normal';
const dollars = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'USD', maximumFractionDigits: 2 });
const percent = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });

const asPayload = (value: unknown): Payload => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Payload) : {});
const pad2 = (value: number) => String(value).padStart(2, '0');

// 42s, 3min 05s, 1h 07min: the duration rounded to whole seconds.
export function durationText(ms: number): string {
  const seconds = Math.round(Math.max(0, ms) / 1000);
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}min ${pad2(seconds % 60)}s`;
  return `${Math.floor(seconds / 3600)}h ${pad2(Math.floor((seconds % 3600) / 60))}min`;
}

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const percentText = (value: unknown) => (isNumber(value) ? percent.format(value) : '–');

function tokens(payload: Payload) {
  const usage = asPayload(payload.tokens);
  const [input, output, cacheWrite, cacheRead] = ['input', 'output', 'cacheWrite', 'cacheRead'].map((key) => numberOf(usage, key));
  return { input, output, cacheWrite, cacheRead, fresh: input + output + cacheWrite };
}

function limitFigures(limits: unknown[]): ReportFigure[] {
  return limits.flatMap((entry) => {
    const limit = asPayload(entry);
    return listOf(limit, 'windows').map((item) => {
      const window = asPayload(item);
      const [before, after] = [window.before, window.after];
      const rise = isNumber(before) && isNumber(after) ? Math.max(0, after - before) : 0;
      return {
        term: `${textOf(limit, 'provider')} · ${textOf(window, 'label')}`,
        value: `${percentText(before)}% → ${percentText(after)}%`,
        note: `+${percent.format(rise)} pontos do limite do plano`,
      };
    });
  });
}

export function flowReport(payload: Payload): FlowReport {
  const interrupted = flagOf(payload, 'interrupted');
  const steps = numberOf(payload, 'tasks');
  const total = tokens(payload);
  const agents = listOf(payload, 'agents').map(asPayload);
  const limits = listOf(payload, 'limits');
  const figures: ReportFigure[] = [
    { term: 'Tempo', value: durationText(numberOf(payload, 'durationMs')) },
    {
      term: 'Tokens novos',
      value: formatNumber(total.fresh),
      note: `${formatNumber(total.input)} entrada · ${formatNumber(total.output)} saída · ${formatNumber(total.cacheWrite)} cache gravado`,
    },
    { term: 'Leitura de cache', value: formatNumber(total.cacheRead), note: CACHE_NOTE },
  ];
  if (isNumber(payload.costUsd)) {
    const unpriced = agents.some((agent) => !isNumber(agent.costUsd));
    figures.push({ term: 'Custo estimado', value: dollars.format(payload.costUsd), ...(unpriced ? { note: 'Sem estimativa para o Codex' } : {}) });
  }
  figures.push(...limitFigures(limits));
  return {
    interrupted,
    heading: `${interrupted ? 'Fluxo interrompido' : 'Fluxo concluído'} · ${formatNumber(steps)} ${steps === 1 ? 'etapa' : 'etapas'}`,
    figures,
    limitsNote: limitsNote(payload, limits),
    agents: agents.map((agent) => {
      const used = tokens(agent);
      return {
        name: textOf(agent, 'name'),
        turns: formatNumber(numberOf(agent, 'turns')),
        fresh: formatNumber(used.fresh),
        cacheRead: formatNumber(used.cacheRead),
      };
    }),
  };
}
