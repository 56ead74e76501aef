// Where the back end keeps the cards' passwords and tokens while the system
// keyring cannot: a file only the user reads, named by every load and save
// answer (null while the keyring keeps them), with the cards whose secrets
// it keeps.
import { cardKey, type CardRef } from './card_secret_status';

export interface SecretsFileState {
  file: string | null;
  // cardKey of each card whose secrets the file keeps.
  cards: ReadonlySet<string>;
}

let current: SecretsFileState = { file: null, cards: new Set() };
const listeners = new Set<() => void>();

export const secretsFile = (): string | null => current.file;
export const secretsFileState = (): SecretsFileState => current;

// `cards` undefined: the file's cards as they were, while it stays.
export function secretsFileSet(file: string | null | undefined, cards?: CardRef[]): void {
  const next = file ?? null;
  const keys = next === null ? new Set<string>() : cards ? new Set(cards.map(cardKey)) : current.cards;
  const same = keys.size === current.cards.size && [...keys].every((key) => current.cards.has(key));
  if (next === current.file && same) return;
  current = { file: next, cards: keys };
  listeners.forEach((listener) => listener());
}

// Calls `listener` whenever the file or its cards change; returns the unsubscribe function.
export function onSecretsFileChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
