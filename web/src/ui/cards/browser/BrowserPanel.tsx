// The side panel of a browser card: its name, start page and purpose, and the
// agent instances that may drive its browser.
import { changeCard } from '../../../core/actions/card_actions';
import { isAgentTool, toolInfo } from '../../../core/constants';
import type { BrowserCard, CardBase, InstanceData, Workspace } from '../../../core/model/types';
import { useAppStore } from '../../app_context';
import { CardPanel } from '../CardPanel';
import { removeKindCard } from '../card_registry';
import { isCommitEnter } from '../../common/enter_commits';
import { trimmed, useCardField, type CardField } from '../use_card_field';

const DESCRIPTION_MAX = 500;

export function BrowserPanel({ workspace, card: base }: { workspace: Workspace; card: CardBase }) {
  const store = useAppStore();
  const card = base as BrowserCard;
  const target = { workspaceId: workspace.id, list: 'browsers' as const, card };
  const name = useCardField(target, 'name', { stored: trimmed });
  const url = useCardField(target, 'url', { stored: trimmed });
  const description = useCardField(target, 'description');

  const commit = (patch: Partial<BrowserCard>) => changeCard(store, workspace.id, 'browsers', card.id, patch);
  const onEnter = (field: CardField) => (event: React.KeyboardEvent) => {
    if (isCommitEnter(event)) field.commit();
  };
  const agents = workspace.nodes.filter((node) => isAgentTool((node.data as InstanceData).tool));
  const toggleAccess = (instance: string, on: boolean) =>
    commit({ links: on ? [...card.links, instance] : card.links.filter((id) => id !== instance) });

  return (
    <CardPanel label="Navegador" kind="Navegador" title={card.name.trim() || 'Sem nome'} closeLabel="Fechar navegador" className="nodrag nopan nowheel">
      <label className="field">
        <span className="label">Nome</span>
        <input
          value={name.value}
          spellCheck={false}
          placeholder="app, admin, loja…"
          onChange={(event) => name.edit(event.target.value)}
          onBlur={name.commit}
          onKeyDown={onEnter(name)}
        />
        <small>É pelo nome que você pede ("testa no navegador app") e que o agente identifica o card.</small>
      </label>
      <label className="field">
        <span className="label">Página inicial</span>
        <input
          value={url.value}
          spellCheck={false}
          placeholder="http://localhost:5173"
          onChange={(event) => url.edit(event.target.value)}
          onBlur={url.commit}
          onKeyDown={onEnter(url)}
        />
        <small>Aberta quando o navegador inicia. Vale na próxima vez que ele abrir.</small>
      </label>
      <label className="field">
        <span className="label">Para que serve</span>
        <textarea
          aria-label="Descrição"
          rows={2}
          maxLength={DESCRIPTION_MAX}
          value={description.value}
          placeholder="Ex.: Front-end da loja (npm run dev), login teste@loja.dev."
          onChange={(event) => description.edit(event.target.value)}
          onBlur={description.commit}
        />
      </label>
      <fieldset className="field">
        <legend className="label">Instâncias com acesso</legend>
        {agents.length === 0 && <p>Crie uma instância de Claude Code ou Codex para dar acesso.</p>}
        {agents.map((node) => {
          const data = node.data as InstanceData;
          return (
            <label key={node.id} className="access-row">
              <input
                type="checkbox"
                aria-label={`Acesso de ${data.name}`}
                checked={card.links.includes(node.id)}
                onChange={(event) => toggleAccess(node.id, event.target.checked)}
              />
              <span>{data.name}</span>
              <small>
                {toolInfo(data.tool)?.label ?? data.tool} · {data.role}
              </small>
            </label>
          );
        })}
        <small>
          Vale a partir da próxima tarefa, mesmo com a sessão aberta. Com o terminal em tela cheia, a tela passa para o
          navegador quando o agente começa a testar e volta quando ele termina.
        </small>
      </fieldset>
      <button type="button" className="btn-danger" onClick={() => removeKindCard(store, workspace.id, 'browsers', card.id)}>
        Remover card
      </button>
    </CardPanel>
  );
}
