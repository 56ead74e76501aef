// The sub-agent's tool, model and effort, and the card switch that turns a
// sub-agent on for reading the card.
import { isShell } from '../../core/commands/bridge';
import { effortChoices } from '../../core/agent/effort_levels';
import { catalogChoices } from '../../core/agent/model_choices';
import {
  DEFAULT_SUBAGENT,
  SUBAGENT_TOOLS,
  subAgentCatalog,
  subAgentEfforts,
  subAgentModelNote,
  withSubAgentTool,
  type SubAgentChoice,
} from '../../core/agent/model_subagent';
import type { SubAgentSetting } from '../../core/model/types';
import { OptionPicker } from '../common/OptionPicker';
import { ModelPicker } from './ModelPicker';
import { useModelCatalog } from './use_model_catalog';

const DEFAULT_EFFORT = { value: '', label: 'Padrão', description: 'Da ferramenta ou do modelo' };

interface FieldsProps {
  choice: SubAgentChoice;
  onChange: (choice: SubAgentChoice) => void;
  label?: string;
}

export function SubAgentFields({ choice, onChange, label = 'sub-agente' }: FieldsProps) {
  const fetched = useModelCatalog(choice.tool);
  const catalog = subAgentCatalog(choice.tool, fetched, isShell());
  const models = catalog.status === 'ready' ? catalog.models : [];
  const note = subAgentModelNote(choice.tool, catalog);
  return (
    <div className="subagent-fields">
      <div className="field">
        <span className="label">Ferramenta</span>
        <OptionPicker
          label={`Ferramenta do ${label}`}
          value={choice.tool}
          options={SUBAGENT_TOOLS}
          onChange={(tool) => tool !== choice.tool && onChange(withSubAgentTool(tool))}
        />
      </div>
      <div className="field">
        <span className="label">Modelo</span>
        <ModelPicker
          value={choice.model}
          options={catalogChoices(models)}
          onChange={(model) => onChange({ ...choice, model, effort: '' })}
        />
        {note && <p className="hint muted">{note}</p>}
      </div>
      <div className="field">
        <span className="label">Esforço</span>
        <OptionPicker
          label={`Esforço do ${label}`}
          value={choice.effort}
          options={[DEFAULT_EFFORT, ...effortChoices(subAgentEfforts(choice, models))]}
          onChange={(effort) => onChange({ ...choice, effort })}
        />
      </div>
    </div>
  );
}

interface SwitchProps {
  setting: SubAgentSetting | undefined;
  onChange: (setting: SubAgentSetting) => void;
}

// Every change hands over the whole setting, defaults filled in.
export function SubAgentSwitch({ setting, onChange }: SwitchProps) {
  const current = { ...DEFAULT_SUBAGENT, ...setting };
  return (
    <div className="subagent-switch">
      <label className="check-row">
        <input
          type="checkbox"
          checked={current.enabled}
          onChange={(event) => onChange({ ...current, enabled: event.target.checked })}
        />{' '}
        Ler com sub-agente
      </label>
      <p className="hint muted">
        Outro modelo, mais barato, lê este card e o terminal recebe só a resposta. O terminal deixa de acessar o card
        diretamente.
      </p>
      {current.enabled && (
        <>
          <SubAgentFields choice={current} onChange={(choice) => onChange({ ...choice, enabled: true })} />
          <p className="hint muted">
            Vale nas sessões coordenadas, a partir da próxima tarefa. Cada pergunta abre uma conversa nova do sub-agente; o
            custo dele aparece na conversa do terminal.
          </p>
        </>
      )}
    </div>
  );
}
