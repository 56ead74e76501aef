// The model picker's list: the options matching what was typed, the empty
// choice, and an entry that takes a typed identifier the catalogue lacks.
import type { ModelChoice } from './model_names';

export interface EmptyChoice {
  label: string;
  hint: string;
}

export interface ModelEntry {
  value: string;
  label: string;
  // The line under the label; empty for none.
  hint: string;
  selected: boolean;
}

export const MODEL_TEXT_MAX = 200;

const lower = (text: string) => text.trim().toLowerCase();

export function modelEntries(
  options: readonly ModelChoice[],
  value: string,
  filtering: boolean,
  empty: EmptyChoice | null,
): ModelEntry[] {
  const typed = value.trim();
  const wanted = lower(typed);
  const searching = filtering && wanted !== '';
  const current = lower(value);
  const entry = (choice: ModelChoice): ModelEntry => ({
    ...choice,
    hint: lower(choice.value) === lower(choice.label) ? '' : choice.value,
    selected: lower(choice.value) === current,
  });

  const entries = searching
    ? options.filter((choice) => `${choice.label} ${choice.value}`.toLowerCase().includes(wanted)).map(entry)
    : options.map(entry);
  if (!searching && empty) entries.unshift({ value: '', label: empty.label, hint: empty.hint, selected: current === '' });
  if (searching && !options.some((choice) => lower(choice.value) === wanted))
    entries.push({ value: typed, label: `Usar “${typed}”`, hint: '', selected: true });
  return entries;
}
