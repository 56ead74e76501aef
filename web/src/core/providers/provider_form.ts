// The OpenAI-compatible provider form as pure state: service presets, the
// fields, the running action and the model list, where only the latest model
// request's answer counts.
import type { ProviderInput, ProviderListing } from '../commands/accounts';

export type ServiceId = 'deepseek' | 'openai' | 'openrouter' | 'gemini' | 'groq' | 'mistral' | 'ollama' | 'custom';

export interface ServicePreset {
  id: ServiceId;
  name: string;
  baseUrl: string;
  model: string;
  // The model field's placeholder; empty for the generic one.
  modelHint: string;
}

export const SERVICE_PRESETS: readonly ServicePreset[] = [
  { id: 'deepseek', name: 'DeepSeek', baseUrl: 'https://api.deepseek.com', model: 'deepseek-chat', modelHint: '' },
  { id: 'openai', name: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: '', modelHint: 'ex.: o modelo mini mais recente' },
  { id: 'openrouter', name: 'OpenRouter', baseUrl: 'https://openrouter.ai/api/v1', model: '', modelHint: 'ex.: deepseek/deepseek-chat' },
  { id: 'gemini', name: 'Gemini', baseUrl: 'https://generativelanguage.googleapis.com/v1beta/openai', model: '', modelHint: 'ex.: gemini-flash-latest' },
  { id: 'groq', name: 'Groq', baseUrl: 'https://api.groq.com/openai/v1', model: '', modelHint: '' },
  { id: 'mistral', name: 'Mistral', baseUrl: 'https://api.mistral.ai/v1', model: '', modelHint: 'ex.: mistral-small-latest' },
  { id: 'ollama', name: 'Ollama (local)', baseUrl: 'http://localhost:11434/v1', model: '', modelHint: 'ex.: qwen2.5-coder' },
  { id: 'custom', name: '', baseUrl: '', model: '', modelHint: '' },
];

const presetOf = (id: ServiceId) => SERVICE_PRESETS.find((preset) => preset.id === id) ?? SERVICE_PRESETS[0];

// How the service drop-down shows a preset.
export const presetLabel = (preset: ServicePreset) => (preset.id === 'custom' ? 'Outro (compatível com OpenAI)' : preset.name);
export const presetDescription = (preset: ServicePreset) => (preset.id === 'custom' ? 'Informe a URL base' : preset.baseUrl);
export const modelHint = (service: ServiceId) => presetOf(service).modelHint || 'nome do modelo';

export type ProviderAction = 'none' | 'test' | 'save' | 'delete';

export interface ProviderFormState {
  service: ServiceId;
  name: string;
  baseUrl: string;
  model: string;
  key: string;
  action: ProviderAction;
  result: { ok: boolean; text: string } | null;
  // null until a list was loaded.
  models: string[] | null;
  loading: boolean;
  warning: string;
  manual: boolean;
  // The latest model request; older answers are dropped.
  request: number;
}

export function providerFormStart(editing?: ProviderListing): ProviderFormState {
  const preset = presetOf('deepseek');
  return {
    service: editing ? 'custom' : 'deepseek',
    name: editing?.name ?? preset.name,
    baseUrl: editing?.baseUrl ?? preset.baseUrl,
    model: editing?.model ?? preset.model,
    key: '',
    action: 'none',
    result: null,
    models: null,
    loading: false,
    warning: '',
    manual: false,
    request: 0,
  };
}

// Opening loads the list for a provider with a key or a local one.
export const loadsOnOpen = (editing?: ProviderListing) =>
  !!editing && (editing.hasKey || editing.baseUrl.startsWith('http://localhost'));

// Choosing a service (new providers only) cancels a pending model answer.
export function choosePreset(state: ProviderFormState, id: ServiceId): ProviderFormState {
  const preset = presetOf(id);
  return {
    ...state,
    service: id,
    name: preset.name,
    baseUrl: preset.baseUrl,
    model: preset.model,
    result: null,
    models: null,
    manual: false,
    warning: '',
    loading: false,
    request: state.request + 1,
  };
}

export const presetLoadsModels = (state: ProviderFormState, id: ServiceId) => state.key !== '' || id === 'ollama';

export function modelsRequested(state: ProviderFormState): ProviderFormState {
  return { ...state, request: state.request + 1, loading: true, warning: '' };
}

export type ModelAnswer = { ok: true; models: string[] } | { ok: false; error: string };

export function modelsAnswered(state: ProviderFormState, request: number, answer: ModelAnswer): ProviderFormState {
  if (request !== state.request) return state;
  if (!answer.ok) return { ...state, loading: false, models: null, warning: answer.error };
  return { ...state, loading: false, models: answer.models, manual: state.manual || answer.models.length === 0 };
}

export const providerInput = (state: ProviderFormState, id: string, baseUrl = state.baseUrl): ProviderInput => ({
  id,
  name: state.name,
  baseUrl,
  model: state.model,
});

export const formValid = (state: ProviderFormState) =>
  state.name.trim() !== '' && state.baseUrl.trim() !== '' && state.model.trim() !== '';

// What the model field is: a drop-down of the loaded list, or free text.
export const modelChoosesFromList = (state: ProviderFormState) => !state.manual && !!state.models && state.models.length > 0;

// The drop-down's options: the list, and the current model when it is not listed.
export function modelOptions(state: ProviderFormState): string[] {
  const listed = state.models ?? [];
  return state.model && !listed.includes(state.model) ? [...listed, state.model] : listed;
}

export function keyPlaceholder(state: ProviderFormState, editing: ProviderListing | undefined, vaultShort: string): string {
  if (editing?.hasKey) return `Salva no ${vaultShort}. Deixe em branco para manter.`;
  if (state.service === 'ollama') return 'Opcional para servidores locais';
  return 'Cole a key aqui';
}

export const modelsCaption = (count: number) => `${count} modelos`;
