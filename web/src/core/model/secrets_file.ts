// Where the back end keeps the cards' passwords and tokens: the system
// keyring, or while there is none a file only the user reads (named by every
// load and save answer while it keeps some, with the cards whose secrets it
// keeps), or not known yet (the keyring does not answer).
import { cardKey, type CardRef } from './card_secret_status';

// What a load, save or read answer of the back end says of them: the file
// while it keeps some secrets (absent or null otherwise) and the cards whose
// secrets it keeps, and where a secret saved now goes when not the keyring:
// "file" while no keyring runs, null while that is not known (the keyring
// does not answer); and whether a question the keyring did not answer waits
// for its answer, which "kestrova-keyring" tells.
export interface SecretsWord {
  secretsFile?: string | null;
  secretsInFile?: CardRef[];
  secretsPlace?: 'file' | null;
  keyringAwaited?: boolean;
}

export type SecretsPlace = 'keyring' | 'file' | 'unknown';

export interface SecretsFileState {
  file: string | null;
  // cardKey of each card whose secrets the file keeps.
  cards: ReadonlySet<string>;
  // Where a secret saved now goes.
  place: SecretsPlace;
  // The back end waits for the keyring's answer, and reads what waited on it once it comes.
  awaited: boolean;
}

let current: SecretsFileState = { file: null, cards: new Set(), place: 'unknown', awaited: false };
const listeners = new Set<() => void>();

export const secretsFile = (): string | null => current.file;
export const secretsFileState = (): SecretsFileState => current;

function update(next: SecretsFileState): void {
  const same =
    next.file === current.file &&
    next.place === current.place &&
    next.awaited === current.awaited &&
    next.cards.size === current.cards.size &&
    [...next.cards].every((key) => current.cards.has(key));
  if (same) return;
  current = next;
  listeners.forEach((listener) => listener());
}

// `cards` undefined: the file's cards as they were, while it stays.
export function secretsFileSet(file: string | null | undefined, cards?: CardRef[]): void {
  const next = file ?? null;
  const keys = next === null ? new Set<string>() : cards ? new Set(cards.map(cardKey)) : current.cards;
  update({ ...current, file: next, cards: keys });
}

// What a load, save or read answer says of the file and of where secrets go.
export function secretsAnswerTake(answer: SecretsWord | null | undefined): void {
  if (!answer) return;
  const file = answer.secretsFile ?? null;
  const cards = file === null ? new Set<string>() : new Set((answer.secretsInFile ?? []).map(cardKey));
  const place = answer.secretsPlace === undefined ? 'keyring' : answer.secretsPlace === 'file' ? 'file' : 'unknown';
  update({ file, cards, place, awaited: answer.keyringAwaited === true });
}

// The keyring answered: nothing waits on it any more.
export function keyringAnswered(): void {
  update({ ...current, awaited: false });
}

// Calls `listener` whenever the file, its cards or the place change; returns the unsubscribe function.
export function onSecretsFileChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
