// The side panel of a code card: its name and folder, the full-screen viewer,
// what it is for and which instances receive its snippets.
import { changeCard } from '../../../core/actions/card_actions';
import { openCode } from '../../../core/actions/code_actions';
import { isShell } from '../../../core/commands/bridge';
import type { CodeCard, Workspace } from '../../../core/model/types';
import { isCommitEnter } from '../../common/enter_commits';
import { pickFolder } from '../../common/pickers';
import { useAppStore } from '../../app_context';
import { CardPanel } from '../CardPanel';
import { CardPanelEnd } from '../CardPanelEnd';
import { trimmed, useCardField } from '../use_card_field';

export function CodePanel({ workspace, card }: { workspace: Workspace; card: CodeCard }) {
  const store = useAppStore();
  const target = { workspaceId: workspace.id, list: 'codes' as const, card };
  const name = useCardField(target, 'name', { stored: trimmed });
  const save = (patch: Partial<CodeCard>) => changeCard(store, workspace.id, 'codes', card.id, patch);

  return (
    <CardPanel label="Código" kind="Código" title={card.name || 'Sem nome'} closeLabel="Fechar Código">
      <label className="field">
        <span>Nome</span>
        <input
          value={name.value}
          placeholder="loja, api…"
          onChange={(event) => name.edit(event.target.value)}
          onBlur={name.commit}
          onKeyDown={(event) => isCommitEnter(event) && name.commit()}
        />
      </label>
      <div className="field-row">
        <label className="field">
          <span>Pasta do projeto</span>
          <input value={card.path} readOnly />
        </label>
        {isShell() && (
          <button
            type="button"
            className="btn-secondary"
            onClick={() => void pickFolder('Escolher a pasta do projeto', card.path).then((path) => path && save({ path }))}
          >
            Escolher
          </button>
        )}
      </div>
      <button type="button" className="btn-primary" disabled={!card.path.trim()} onClick={() => openCode(store, card.id)}>
        Abrir em tela cheia
      </button>
      <p className="muted">
        Só leitura. A árvore segue o .gitignore. Arquivos .env e chaves abrem escondidos, ficam fora da busca por conteúdo e não
        podem ser enviados aos agentes. Binários e arquivos acima de 2 MB não abrem.
      </p>
      <CardPanelEnd
        workspace={workspace}
        card={card}
        list="codes"
        placeholder="Ex.: Front-end da loja."
        trim
        accessTitle="Instâncias ligadas"
        accessNote={'As instâncias ligadas recebem os trechos de "Enviar para…". Nas sessões coordenadas, o agente também pode abrir o painel num arquivo e numa linha.'}
        storeLinks={(links) => save({ links })}
        accessLabel={(instance) => `Ligar ${instance}`}
        accessEmpty="Crie uma instância de Claude Code, Codex, OpenCode ou Cursor para ligar."
      />
    </CardPanel>
  );
}
