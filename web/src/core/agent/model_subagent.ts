// The sub-agent choice of cards and of background tasks: tool, model and effort.
import type { SubAgentSetting } from '../model/types';
import { CLAUDE_EFFORTS, withCurrentEffort } from './effort_levels';
import { effortsOf, type CatalogModel, type CatalogState } from './model_catalog';
import { choicesCatalog } from './model_choices';
import { SUBAGENT_CLAUDE_MODELS } from './model_names';

export type SubAgentChoice = Omit<SubAgentSetting, 'enabled'>;

export const DEFAULT_SUBAGENT: SubAgentSetting = { enabled: false, tool: 'claude', model: 'haiku', effort: '' };

export const SUBAGENT_TOOLS = [
  { value: 'claude', label: 'Claude Code', description: 'Haiku, Sonnet ou Opus' },
  { value: 'codex', label: 'Codex', description: 'Modelos da OpenAI pela sua CLI' },
  { value: 'opencode', label: 'OpenCode', description: 'Grátis do Zen, DeepSeek, OpenRouter…' },
];

// Levels offered when the catalogue names none for the model.
const FALLBACK_EFFORTS: Record<string, readonly string[]> = {
  claude: CLAUDE_EFFORTS,
  codex: ['low', 'medium', 'high'],
};

// A new tool starts from its own default model and effort.
export function withSubAgentTool(tool: string): SubAgentChoice {
  return { tool, model: tool === 'claude' ? 'haiku' : '', effort: '' };
}

// Claude Code, and every tool outside the desktop application, offer the
// fixed list; the others their fetched catalogue.
export function subAgentCatalog(tool: string, fetched: CatalogState, desktop: boolean): CatalogState {
  if (tool !== 'claude' && desktop) return fetched;
  return { status: 'ready', models: choicesCatalog(SUBAGENT_CLAUDE_MODELS) };
}

export function subAgentEfforts(choice: SubAgentChoice, models: readonly CatalogModel[]): string[] {
  const fromCatalog =
    choice.tool === 'claude' ? [] : effortsOf(models.find((entry) => entry.model === choice.model.trim()));
  const levels = fromCatalog.length ? fromCatalog : (FALLBACK_EFFORTS[choice.tool] ?? []);
  return withCurrentEffort(levels, choice.effort);
}

export function subAgentModelNote(tool: string, catalog: CatalogState): string {
  if (tool === 'claude') return '';
  switch (catalog.status) {
    case 'ready':
      return catalog.models.length ? '' : 'Nenhum modelo no catálogo; digite o identificador.';
    case 'failed':
      return 'Catálogo indisponível; digite o identificador do modelo.';
    default:
      return 'Carregando modelos…';
  }
}
