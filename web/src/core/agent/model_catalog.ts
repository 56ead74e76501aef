// The model catalogues of the command-line tools: read from their commands,
// fetched at most once per run and shared by every picker.
import { agent_models } from '../commands/agents';
import { cursor_models, opencode_catalog } from '../commands/accounts';

export interface CatalogModel {
  model: string;
  displayName: string;
  supportedReasoningEfforts: { reasoningEffort: string }[];
  isDefault?: boolean;
  defaultReasoningEffort?: string;
}

export type CatalogTool = 'codex' | 'cursor' | 'opencode';

export type CatalogState =
  | { status: 'idle' }
  | { status: 'loading' }
  | { status: 'ready'; models: CatalogModel[] }
  | { status: 'failed'; error: string };

export const OPENCODE_NO_MODELS = 'a resposta não trouxe a lista de modelos.';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value : '');
const textList = (value: unknown) => (Array.isArray(value) ? value.map(text).filter(Boolean) : []);

function catalogModel(entry: Record<string, unknown>, efforts: string[]): CatalogModel {
  const model = text(entry.model);
  const found: CatalogModel = {
    model,
    displayName: text(entry.displayName) || model,
    supportedReasoningEfforts: efforts.map((reasoningEffort) => ({ reasoningEffort })),
  };
  if (entry.isDefault === true) found.isDefault = true;
  if (text(entry.defaultReasoningEffort)) found.defaultReasoningEffort = text(entry.defaultReasoningEffort);
  return found;
}

const withModel = (value: unknown): value is Record<string, unknown> => isObject(value) && text(value.model) !== '';

// The Codex and Cursor lists: entries as the tools give them; null reads as empty.
export function parseModelList(value: unknown): CatalogModel[] {
  if (!Array.isArray(value)) return [];
  return value.filter(withModel).map((entry) =>
    catalogModel(
      entry,
      Array.isArray(entry.supportedReasoningEfforts)
        ? entry.supportedReasoningEfforts.filter(isObject).map((level) => text(level.reasoningEffort)).filter(Boolean)
        : [],
    ),
  );
}

// OpenCode's {models: [{model, displayName, efforts}], providers}; an answer
// without a model list is a failure.
export function parseOpencodeCatalog(value: unknown): CatalogModel[] {
  if (!isObject(value) || !Array.isArray(value.models)) throw new Error(OPENCODE_NO_MODELS);
  return value.models.filter(withModel).map((entry) => catalogModel(entry, textList(entry.efforts)));
}

// A provider OpenCode knows: its id, name and the variables of its key.
export interface CatalogProvider {
  id: string;
  name: string;
  env: string[];
}

// The catalogue's providers; odd entries are left out.
export function parseOpencodeProviders(value: unknown): CatalogProvider[] {
  if (!isObject(value) || !Array.isArray(value.providers)) return [];
  return value.providers
    .filter((entry): entry is Record<string, unknown> => isObject(entry) && text(entry.id) !== '')
    .map((entry) => ({ id: text(entry.id), name: text(entry.name) || text(entry.id), env: textList(entry.env) }));
}

type Fetcher = () => Promise<CatalogModel[]>;

// The providers of the latest OpenCode catalogue.
let opencodeProviders: CatalogProvider[] = [];

const FETCHERS: Record<CatalogTool, Fetcher> = {
  codex: () => agent_models<unknown>().then(parseModelList),
  cursor: () => cursor_models<unknown>().then(parseModelList),
  opencode: () =>
    opencode_catalog<unknown>().then((value) => {
      const models = parseOpencodeCatalog(value);
      opencodeProviders = parseOpencodeProviders(value);
      return models;
    }),
};

const loads = new Map<CatalogTool, Promise<CatalogModel[]>>();
const loaded = new Map<CatalogTool, CatalogModel[]>();

// One fetch per tool and run; a failed one is forgotten so the next asker
// fetches again.
export function loadCatalog(tool: CatalogTool, fetch: Fetcher = FETCHERS[tool]): Promise<CatalogModel[]> {
  const known = loads.get(tool);
  if (known) return known;
  const load = fetch();
  loads.set(tool, load);
  // A load forgotten meanwhile leaves the newer one alone.
  load.then(
    (models) => loads.get(tool) === load && loaded.set(tool, models),
    () => loads.get(tool) === load && loads.delete(tool),
  );
  return load;
}

// The next asker fetches again: a saved or removed key changes what OpenCode lists.
export function forgetCatalog(tool: CatalogTool): void {
  loads.delete(tool);
  loaded.delete(tool);
}

export const loadedOpencodeProviders = (): readonly CatalogProvider[] => opencodeProviders;

// What an earlier fetch already gave, so a new picker shows it at once.
export const loadedCatalog = (tool: CatalogTool): CatalogModel[] | undefined => loaded.get(tool);

export const isCatalogTool = (tool: string): tool is CatalogTool =>
  tool === 'codex' || tool === 'cursor' || tool === 'opencode';

// The catalogue's own default model, if it names one.
export const defaultCatalogModel = (models: readonly CatalogModel[]) => models.find((entry) => entry.isDefault);

export const effortsOf = (entry: CatalogModel | undefined) =>
  entry ? entry.supportedReasoningEfforts.map((level) => level.reasoningEffort) : [];
