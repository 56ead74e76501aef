// Reasoning-effort levels and how they read in the interface.

export const CLAUDE_EFFORTS: readonly string[] = ['low', 'medium', 'high', 'xhigh', 'max'];

// The levels offered when a catalogue says nothing about the model's own.
export const CATALOG_FALLBACK_EFFORTS: readonly string[] = ['low', 'medium', 'high', 'xhigh'];

const EFFORT_WORDS: Record<string, string> = {
  none: 'sem raciocínio',
  minimal: 'mínimo',
  low: 'baixo',
  medium: 'médio',
  high: 'alto',
  xhigh: 'extra alto',
  max: 'máximo',
  ultra: 'ultra',
};

// "esforço alto" for "High "; an empty effort has no label.
export function effortLabel(effort: string): string {
  const level = effort.trim().toLowerCase();
  if (!level) return '';
  return `esforço ${EFFORT_WORDS[level] ?? level}`;
}

// The label as the start of a sentence or a list entry.
export function effortTitle(effort: string): string {
  const label = effortLabel(effort);
  return label.charAt(0).toUpperCase() + label.slice(1);
}

// `levels` in order without repeats, with `current` added when missing.
export function withCurrentEffort(levels: readonly string[], current: string): string[] {
  const all = current ? [...levels, current] : [...levels];
  return [...new Set(all)];
}

// Drop-down entries for `levels`, each named by its label.
export const effortChoices = (levels: readonly string[]) =>
  levels.map((level) => ({ value: level, label: effortTitle(level) }));
