// The memory panel: the card's project, each agent instance's access, the
// sub-agent switch, and the way to the server's web panel and settings.
import { Brain } from 'lucide-react';
import { useState } from 'react';
import { changeMemoryCard, memoryCardToggle, refreshMemoryOverview } from '../../core/actions/memory_actions';
import { memory_open_web } from '../../core/commands/assistant_memory';
import { isAgentTool, toolInfo } from '../../core/constants';
import {
  accessNote,
  NEW_PROJECT,
  overviewWarning,
  projectChoices,
  projectFromKey,
  projectKey,
  withAccess,
  type MemoryAccess,
} from '../../core/memory/memory_model';
import type { MemoryCard, Workspace } from '../../core/model/types';
import { showFailure } from '../../core/notifications/toasts';
import { useApp, useAppStore } from '../app_context';
import { SubAgentSwitch } from '../agent/SubAgentFields';
import { CardPanel } from '../cards/CardPanel';
import { OptionPicker } from '../common/OptionPicker';

const ACCESS_CHOICES = [
  { value: 'none', label: 'Sem acesso' },
  { value: 'read', label: 'Leitura', description: 'Consulta a memória; não consegue gravar' },
  { value: 'write', label: 'Leitura e escrita', description: 'Também registra o trabalho quando o fluxo é concluído' },
];

export function MemoryPanel({ workspace, card }: { workspace: Workspace; card: MemoryCard }) {
  const store = useAppStore();
  const overview = useApp((state) => state.memoryOverview);
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const change = (next: MemoryCard) => changeMemoryCard(store, workspace.id, next);
  const refresh = () => void refreshMemoryOverview(store);
  const warning = overviewWarning(overview);
  const agents = workspace.nodes.filter((node) => isAgentTool(node.data.tool));

  const chooseProject = (value: string) => {
    if (value === NEW_PROJECT) {
      setCreating(true);
      return;
    }
    setCreating(false);
    change({ ...card, ...projectFromKey(value) });
  };
  const submitProject = () => {
    const project = name.trim();
    if (!project) return;
    change({ ...card, workspace: 'default', project });
    setCreating(false);
    setName('');
  };

  return (
    <CardPanel label="Memória do workspace" kind={
        <>
          <Brain size={13} aria-hidden /> Memória
        </>
      } title={card.project || 'Memória'} closeLabel="Fechar memória" className="link-panel memory-panel" onClose={() => store.setState({ memoryPanelOpen: false })}>
      {warning && (
        <div className="memory-warning" role="alert">
          {warning}{' '}
          <button type="button" className="link-button" onClick={refresh}>
            Atualizar
          </button>
        </div>
      )}
      <div className="field">
        <span>Projeto</span>
        <OptionPicker
          label="Projeto da memória"
          caption="PROJETOS DO AI-MEMORY"
          value={creating ? NEW_PROJECT : projectKey(card.workspace, card.project)}
          options={projectChoices(card, overview)}
          onChange={chooseProject}
        />
      </div>
      {creating && (
        <form
          className="field-row"
          onSubmit={(event) => {
            event.preventDefault();
            submitProject();
          }}
        >
          <input
            autoFocus
            aria-label="Nome do novo projeto"
            placeholder="Ex.: meu-projeto"
            maxLength={120}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          <button type="submit" className="btn-secondary" disabled={!name.trim()}>
            Usar
          </button>
        </form>
      )}
      <div className="field">
        <span>Instâncias com acesso</span>
        {agents.length === 0 ? (
          <p className="muted">Crie uma instância de Claude Code ou Codex para dar acesso à memória.</p>
        ) : (
          <ul className="memory-access">
            {agents.map((node) => (
              <li key={node.id}>
                <div>
                  <strong>{node.data.name}</strong>
                  <small className="muted">
                    {toolInfo(node.data.tool)?.label ?? node.data.tool}, {node.data.role}
                  </small>
                </div>
                <OptionPicker
                  compact
                  label={`Acesso de ${node.data.name}`}
                  value={card.links[node.id] ?? 'none'}
                  options={ACCESS_CHOICES}
                  onChange={(value) => change(withAccess(card, node.id, value as MemoryAccess | 'none'))}
                />
              </li>
            ))}
          </ul>
        )}
        <p className="hint muted">{accessNote(workspace)}</p>
      </div>
      <SubAgentSwitch setting={card.subAgent} onChange={(subAgent) => change({ ...card, subAgent })} />
      <div className="field-row">
        <button
          type="button"
          className="btn-secondary"
          disabled={!overview?.online}
          onClick={() => void memory_open_web().catch((failure: unknown) => showFailure(store, failure))}
        >
          Abrir no navegador
        </button>
        <button type="button" className="btn-secondary" onClick={() => store.setState({ memorySettingsOpen: true })}>
          Configurar ai-memory
        </button>
        <button type="button" className="btn-secondary" onClick={refresh}>
          Atualizar
        </button>
      </div>
      <button type="button" className="btn-danger" onClick={() => void memoryCardToggle(store, false)}>
        Remover card
      </button>
    </CardPanel>
  );
}
