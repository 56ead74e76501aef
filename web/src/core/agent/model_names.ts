// How model identifiers are shown, and the fixed Claude Code model lists.

export interface ModelChoice {
  value: string;
  label: string;
}

// The instance dialog's and the composer's order: the usual choice first.
export const CLAUDE_MODELS: readonly ModelChoice[] = [
  { value: 'sonnet', label: 'Sonnet' },
  { value: 'opus', label: 'Opus' },
  { value: 'haiku', label: 'Haiku' },
];

// Sub-agents read cards, so the cheapest model comes first.
export const SUBAGENT_CLAUDE_MODELS: readonly ModelChoice[] = [
  { value: 'haiku', label: 'Haiku' },
  { value: 'sonnet', label: 'Sonnet' },
  { value: 'opus', label: 'Opus' },
];

const FAMILIES = '(opus|sonnet|haiku|fable)';
const FULL_NAME = new RegExp(`^claude-${FAMILIES}-(\\d+)(?:-(\\d{1,2}))?(?:-\\d{8})?$`, 'i');
const BARE_FAMILY = new RegExp(`^${FAMILIES}$`, 'i');
const BRACKET_SUFFIX = /\[[^\]]*\]$/;

const capitalized = (word: string) => word.charAt(0).toUpperCase() + word.slice(1).toLowerCase();

// "claude-opus-4-1-20250805" reads "Opus 4.1"; "opus" reads "Opus"; other
// vendors' identifiers show as they are.
export function modelDisplayName(model: string): string {
  const id = model.trim().replace(BRACKET_SUFFIX, '').trim();
  const full = FULL_NAME.exec(id);
  if (full) return `${capitalized(full[1])} ${full[2]}${full[3] ? `.${full[3]}` : ''}`;
  return BARE_FAMILY.test(id) ? capitalized(id) : id;
}
