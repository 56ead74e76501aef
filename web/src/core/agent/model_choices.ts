// What the instance dialog offers for each tool: model suggestions, effort
// levels, the suggested effort and the models notice.
import { CATALOG_FALLBACK_EFFORTS, CLAUDE_EFFORTS } from './effort_levels';
import { defaultCatalogModel, effortsOf, type CatalogModel, type CatalogState } from './model_catalog';
import { CLAUDE_MODELS, type ModelChoice } from './model_names';

const NOTICES: Record<string, { loading: string; failed: (error: string) => string }> = {
  codex: {
    loading: 'Carregando modelos da sua CLI…',
    failed: () => 'Catálogo indisponível. Você pode informar o identificador do modelo manualmente.',
  },
  cursor: {
    loading: 'Carregando modelos do Cursor…',
    failed: (error) => `Catálogo do Cursor indisponível: ${error}`,
  },
  opencode: {
    loading: 'Carregando provedores e modelos do OpenCode…',
    failed: (error) => `Catálogo do OpenCode indisponível: ${error}`,
  },
};

const OPENCODE_EMPTY = 'Salve a key de um provedor abaixo para listar os modelos.';

const loaded = (catalog: CatalogState) => (catalog.status === 'ready' ? catalog.models : []);

export const catalogChoices = (models: readonly CatalogModel[]): ModelChoice[] =>
  models.map((entry) => ({ value: entry.model, label: entry.displayName }));

// A fixed model list read as a catalogue that names no efforts.
export const choicesCatalog = (choices: readonly ModelChoice[]): CatalogModel[] =>
  choices.map(({ value, label }) => ({ model: value, displayName: label, supportedReasoningEfforts: [] }));

export function dialogModels(tool: string, catalog: CatalogState): ModelChoice[] {
  return tool === 'claude' ? [...CLAUDE_MODELS] : catalogChoices(loaded(catalog));
}

export function modelsNotice(tool: string, catalog: CatalogState): string {
  const texts = NOTICES[tool];
  if (!texts) return '';
  if (catalog.status === 'loading') return texts.loading;
  if (catalog.status === 'failed') return texts.failed(catalog.error);
  if (tool === 'opencode' && catalog.status === 'ready' && catalog.models.length === 0) return OPENCODE_EMPTY;
  return '';
}

// The chosen model's entry; for Codex with no model chosen, the catalogue's default.
function modelEntry(tool: string, model: string, models: readonly CatalogModel[]) {
  const id = model.trim();
  if (!id) return tool === 'codex' ? defaultCatalogModel(models) : undefined;
  return models.find((entry) => entry.model === id);
}

export function dialogEfforts(tool: string, model: string, catalog: CatalogState): string[] {
  if (tool === 'claude') return [...CLAUDE_EFFORTS];
  if (tool !== 'codex' && tool !== 'opencode') return [];
  const efforts = effortsOf(modelEntry(tool, model, loaded(catalog)));
  if (efforts.length) return efforts;
  return tool === 'codex' ? [...CATALOG_FALLBACK_EFFORTS] : [];
}

export function suggestedEffort(tool: string, model: string, catalog: CatalogState): string {
  if (tool !== 'codex') return '';
  return modelEntry(tool, model, loaded(catalog))?.defaultReasoningEffort ?? '';
}
