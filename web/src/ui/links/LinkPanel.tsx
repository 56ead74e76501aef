// The side panel of the selected link: its direction, mode, automation,
// instructions and context, the manual hand-over and the link's history.
import { ArrowLeftRight, ArrowRight, X } from 'lucide-react';
import { isShell } from '../../core/commands/bridge';
import { terminal_paste } from '../../core/commands/terminals';
import type { LinkMode } from '../../core/constants';
import { changeLink, invertLink, removeLink } from '../../core/links/link_actions';
import { automationAllowed, isAutomatic, roleWarning } from '../../core/links/link_rules';
import { manualContextBlock } from '../../core/links/manual_context';
import type { LinkData, LinkEdge, Workspace } from '../../core/model/types';
import { showFailure, showToast } from '../../core/notifications/toasts';
import { counted } from '../../core/text';
import { useApp, useAppStore } from '../app_context';
import { OptionPicker } from '../common/OptionPicker';
import type { PickerOption } from '../common/option_picker_logic';
import { LinkHistory } from './LinkHistory';

const AUTOMATIC_ONLY = 'Disponível entre instâncias de Claude Code ou Codex';

const MODE_OPTIONS: { value: LinkMode; label: string; description: string }[] = [
  { value: 'manual', label: 'Manual · copiar contexto', description: 'Você cola o contexto no terminal de destino' },
  { value: 'forward', label: 'Encaminhar ao terminar', description: 'Envia a resposta ao destino quando a origem termina' },
  {
    value: 'audit',
    label: 'Auditar e encaminhar se houver ajustes',
    description: 'O destino só recebe tarefa quando a auditoria pede mudanças',
  },
  { value: 'review', label: 'Revisar e devolver correções', description: 'O destino revisa; as correções voltam para a origem' },
];

const ROUND_OPTIONS: PickerOption[] = [1, 2, 3].map((rounds) => ({
  value: String(rounds),
  label: rounds === 1 ? '1 · sem tentativa de correção' : `${rounds} · até ${counted(rounds - 1, 'tentativa', 'tentativas')} de correção`,
}));

const AUDIT_TEXT =
  'Auditoria: a origem revisa sem editar e só encaminha ao destinatário quando identifica mudanças necessárias. Sem alterações, o fluxo termina.';
const REVIEW_TEXT =
  'O desenvolvedor implementa antes de enviar. A aprovação libera a próxima etapa; pedidos de alteração retornam ao desenvolvedor, dentro do limite de rodadas. Quando há dois ou mais revisores ativos para o mesmo desenvolvedor, o Kestrova aguarda todos, reúne as correções e só libera os destinos seguintes após aprovação conjunta. Um destino compartilhado recebe uma única tarefa. Falhas encontradas pelos testadores voltam ao dev da mesma tarefa automaticamente, sem seta de retorno. Após a correção, há nova revisão e novos testes, até três ciclos de testes por tarefa.';

export function LinkPanel({ workspace, link }: { workspace: Workspace; link: LinkEdge }) {
  const store = useAppStore();
  const global = useApp((state) => state.global);
  const dataOf = (id: string) => workspace.nodes.find((node) => node.id === id)?.data;
  const source = dataOf(link.source);
  const target = dataOf(link.target);
  const data = link.data ?? ({} as Partial<LinkData>);
  const mode = data.mode ?? 'manual';
  const automatic = isAutomatic(mode);
  const enabled = data.enabled === true;
  const allowed = automationAllowed(source, target);
  const warning = roleWarning(mode, source, target);
  const change = (patch: Partial<LinkData>) => changeLink(store, workspace.id, link.id, patch);
  const toast = (text: string) => showToast(store, text);

  const options: PickerOption[] = MODE_OPTIONS.map((option) =>
    option.value === 'manual' || allowed ? option : { ...option, description: AUTOMATIC_ONLY, disabled: true },
  );

  const block = () =>
    manualContextBlock({ global, workspace: workspace.instructions ?? '', target: target?.instructions ?? '', link: data });
  const copy = () =>
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(block()))
      .then(
        () => toast('Contexto copiado. Cole no terminal de destino.'),
        () => showToast(store, 'Não foi possível acessar a área de transferência.', 'error'),
      );
  const insert = () =>
    terminal_paste(link.target, block()).then(
      () => toast('Contexto inserido. Confira no terminal e pressione Enter para enviar.'),
      (error) => showFailure(store, error),
    );

  return (
    <aside className="side-panel nodrag nopan nowheel" aria-label="Ligação">
      <header className="side-panel-header">
        <div className="link-panel-title">
          <span className="eyebrow">Ligação</span>
          <h2>
            <span>{source?.name ?? ''}</span>
            <ArrowRight size={15} aria-hidden />
            <span>{target?.name ?? ''}</span>
          </h2>
        </div>
        <button
          type="button"
          className="icon-button"
          aria-label="Fechar ligação"
          title="Fechar ligação"
          onClick={() => store.setState({ selectedLink: null })}
        >
          <X size={16} aria-hidden />
        </button>
      </header>

      <button type="button" className="btn-secondary" onClick={() => invertLink(store, workspace.id, link.id)}>
        <ArrowLeftRight size={14} aria-hidden />
        Inverter direção
      </button>
      {warning && (
        <p className="role-warning" role="note">
          {warning}
        </p>
      )}
      <span className={`link-pill${automatic && enabled ? ' active' : ''}`}>
        {automatic ? `Automático · ${enabled ? 'ativo' : 'pausado'}` : 'Envio manual'}
      </span>

      <div className="field">
        <span className="label">Funcionamento</span>
        <OptionPicker
          label="Funcionamento da ligação"
          caption="FUNCIONAMENTO"
          value={mode}
          options={options}
          onChange={(value) => change({ mode: value as LinkMode, enabled: false })}
        />
      </div>

      {automatic && (
        <div className="link-automation">
          <p className="muted">
            Abra as duas instâncias no modo <strong>Coordenado</strong> e envie uma tarefa no campo do origem. Terminais
            interativos abertos precisam ser encerrados antes de mudar de modo. A sessão coordenada inicia uma conversa
            nova; não importa o histórico do terminal interativo.
          </p>
          {mode === 'audit' && <p className="muted">{AUDIT_TEXT}</p>}
          {mode === 'review' && <p className="muted">{REVIEW_TEXT}</p>}
          <div className="field">
            <span className="label">Máximo de rodadas</span>
            <OptionPicker
              label="Máximo de rodadas"
              value={String(data.maxRounds ?? 3)}
              options={ROUND_OPTIONS}
              onChange={(value) => change({ maxRounds: Number(value) })}
            />
          </div>
          <button type="button" className={enabled ? 'btn-secondary' : 'btn-primary'} onClick={() => change({ enabled: !enabled })}>
            {enabled ? 'Pausar automação' : 'Ativar automação'}
          </button>
          <p className="muted small">
            Pausar impede novos encaminhamentos. O turno atual pode continuar; use Encerrar no terminal para pará-lo.
          </p>
        </div>
      )}

      <label className="field">
        Instrução da ligação
        <textarea rows={4} value={data.instructions ?? ''} onChange={(event) => change({ instructions: event.target.value })} />
      </label>
      <label className="field">
        {automatic ? 'Contexto adicional (opcional)' : 'Contexto compartilhado'}
        <textarea
          rows={automatic ? 4 : 10}
          value={data.context ?? ''}
          placeholder="Cole a tarefa, o diff ou os apontamentos que deseja compartilhar."
          onChange={(event) => change({ context: event.target.value })}
        />
      </label>
      <p className="muted small">
        {automatic
          ? 'A tarefa original, a resposta final e até 48 KB do diff atual são encaminhados automaticamente. O revisor deve apontar para a pasta correta do projeto. Arquivos novos não entram no diff; o agente pode consultá-los.'
          : 'Inclui as regras globais, do workspace e do destinatário. Cole no terminal e confira antes de executar.'}
      </p>

      {!automatic && (
        <div className="link-panel-actions">
          <button type="button" className="btn-primary" onClick={() => void copy()}>
            Copiar contexto
          </button>
          <button
            type="button"
            className="btn-secondary"
            disabled={!isShell() || !(data.context ?? '').trim()}
            onClick={() => void insert()}
          >
            Inserir no terminal de destino
          </button>
        </div>
      )}

      {automatic && <LinkHistory workspace={workspace} link={link} />}

      <button type="button" className="btn-danger" onClick={() => removeLink(store, workspace.id, link.id)}>
        Remover ligação
      </button>
    </aside>
  );
}
