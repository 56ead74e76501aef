// The models and effort levels the composer offers after /model and /effort.
import { CATALOG_FALLBACK_EFFORTS, CLAUDE_EFFORTS } from '../agent/effort_levels';
import { defaultCatalogModel, effortsOf, isCatalogTool, loadCatalog, type CatalogModel } from '../agent/model_catalog';
import { choicesCatalog } from '../agent/model_choices';
import { CLAUDE_MODELS } from '../agent/model_names';

const CLAUDE_CATALOGUE = choicesCatalog(CLAUDE_MODELS);

// A catalogue that cannot be read offers no models.
export async function composerCatalogue(tool: string): Promise<CatalogModel[]> {
  if (!isCatalogTool(tool)) return CLAUDE_CATALOGUE;
  return loadCatalog(tool).catch(() => []);
}

export function effortLevels(tool: string, storedModel: string, catalogue: readonly CatalogModel[] | null): readonly string[] {
  if (tool === 'claude') return CLAUDE_EFFORTS;
  if (tool === 'cursor') return [];
  const models = catalogue ?? [];
  const entry = storedModel ? models.find((model) => model.model === storedModel) : defaultCatalogModel(models);
  const supported = effortsOf(entry);
  return supported.length > 0 ? supported : CATALOG_FALLBACK_EFFORTS;
}
