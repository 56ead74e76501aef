// The side panel of a folder card: its path, what it is for, who consults it
// and whether a sub-agent reads it.
import { changeCard } from '../../../core/actions/card_actions';
import { refreshFolder, revealFolder } from '../../../core/actions/folder_actions';
import { isShell } from '../../../core/commands/bridge';
import { lastSegment } from '../../../core/code/code_summary';
import type { FolderCard, Workspace } from '../../../core/model/types';
import { fileManager } from '../../../core/platform';
import { isCommitEnter } from '../../common/enter_commits';
import { pickFile, pickFolder } from '../../common/pickers';
import { useAppStore } from '../../app_context';
import { CardPanel } from '../CardPanel';
import { SubAgentSwitch } from '../../agent/SubAgentFields';
import { removeKindCard } from '../card_registry';
import { CardAccessList } from '../CardAccessList';
import { trimmed, useCardField } from '../use_card_field';

export function FolderPanel({ workspace, card }: { workspace: Workspace; card: FolderCard }) {
  const store = useAppStore();
  const path = useCardField({ workspaceId: workspace.id, list: 'folders', card }, 'path', { stored: trimmed });
  const save = (patch: Partial<FolderCard>) => changeCard(store, workspace.id, 'folders', card.id, patch);
  const choose = (chosen: string | null) => {
    if (!chosen) return;
    path.drop();
    save({ path: chosen });
  };
  const words = fileManager();

  return (
    <CardPanel label="Arquivos do workspace" kind="Arquivos" title={lastSegment(card.path) || 'Sem caminho'} closeLabel="Fechar arquivos">
      <label className="field">
        <span>Caminho</span>
        <input
          aria-label="Caminho do arquivo ou pasta"
          value={path.value}
          placeholder={words.example}
          spellCheck={false}
          onChange={(event) => path.edit(event.target.value)}
          onBlur={path.commit}
          onKeyDown={(event) => isCommitEnter(event) && path.commit()}
        />
      </label>
      {isShell() && (
        <div className="field-row">
          <button type="button" className="btn-secondary" onClick={() => void pickFolder('Escolher pasta', card.path).then(choose)}>
            Escolher pasta
          </button>
          <button type="button" className="btn-secondary" onClick={() => void pickFile('Escolher arquivo', card.path).then(choose)}>
            Escolher arquivo
          </button>
        </div>
      )}
      <label className="field">
        <span>Para que serve</span>
        <textarea
          aria-label="Descrição"
          rows={3}
          maxLength={500}
          placeholder="Ex.: Documentação da API do cliente X. Consulte antes de mexer nas integrações."
          value={card.description}
          onChange={(event) => save({ description: event.target.value })}
        />
      </label>
      <p className="muted">É pela descrição que o agente sabe quando olhar aqui. Ele busca pelo assunto e abre só o que for relevante.</p>
      <h3>Instâncias com acesso</h3>
      <CardAccessList
        workspace={workspace}
        card={card}
        empty="Crie uma instância de Claude Code ou Codex para dar acesso."
        note="O agente pode ler e gravar ali; diga no pedido se ele não deve alterar nada. Vale a partir da próxima tarefa, mesmo com a sessão aberta."
        store={(links) => save({ links })}
      />
      <SubAgentSwitch setting={card.subAgent} onChange={(subAgent) => save({ subAgent })} />
      <div className="field-row">
        <button type="button" className="btn-secondary" disabled={!card.path} onClick={() => revealFolder(store, card.path)}>
          {words.open}
        </button>
        <button type="button" className="btn-secondary" disabled={!card.path} onClick={() => void refreshFolder(store, card.path)}>
          Atualizar
        </button>
      </div>
      <button type="button" className="btn-danger" onClick={() => removeKindCard(store, workspace.id, 'folders', card.id)}>
        Remover card
      </button>
    </CardPanel>
  );
}
