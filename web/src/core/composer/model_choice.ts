// Applying /model and /effort: the stored setting and the notice announcing it.
import { effortTitle } from '../agent/effort_levels';
import { modelDisplayName } from '../agent/model_names';

const DEFAULT_WORDS = ['padrao', 'padrão', 'default'];

const valueOf = (typed: string) => (DEFAULT_WORDS.includes(typed.trim().toLowerCase()) ? '' : typed.trim());

export interface SettingChange {
  // The fields for the `settings` event; a new model always clears the effort.
  settings: { model: string; effort: string } | { effort: string };
  notice: string;
}

export function modelChange(typed: string): SettingChange {
  const model = valueOf(typed);
  const name = model ? modelDisplayName(model) : 'padrão da CLI';
  return { settings: { model, effort: '' }, notice: `Modelo: ${name}. Vale a partir da próxima mensagem.` };
}

export function effortChange(typed: string): SettingChange {
  const effort = valueOf(typed);
  const label = effort ? effortTitle(effort) : 'Esforço padrão da CLI';
  return { settings: { effort }, notice: `${label}. Vale a partir da próxima mensagem.` };
}
