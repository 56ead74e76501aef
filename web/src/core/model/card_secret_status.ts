// The cards whose secrets are not where the user was told they are: those the
// system keyring has not taken yet (locked, or not answering), and those it
// has not given (a start or a restore whose unlock prompt was dismissed).
// Neither is persisted: the back end says them again.
export interface CardRef {
  workspace: string;
  list: string;
  card: string;
}

export const cardKey = ({ workspace, list, card }: CardRef): string => JSON.stringify([workspace, list, card]);

export interface CardSecretStatus {
  // cardKey -> why its secrets are not in the keyring yet.
  unstored: ReadonlyMap<string, string>;
  // cardKey -> why its secrets were not read from the keyring.
  unread: ReadonlyMap<string, string>;
  // A read of the unread cards waits on the keyring now (or, at the start,
  // is made once the page is drawn).
  reading: boolean;
}

let current: CardSecretStatus = { unstored: new Map(), unread: new Map(), reading: false };
const listeners = new Set<() => void>();

export const cardSecretStatus = (): CardSecretStatus => current;

export function onCardSecretStatusChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

function update(next: CardSecretStatus): void {
  current = next;
  listeners.forEach((listener) => listener());
}

// What the back end's last vault step left: every card not named is stored.
export function unstoredSet(status: { cards: CardRef[]; reason?: string } | undefined): void {
  const unstored = new Map((status?.cards ?? []).map((ref) => [cardKey(ref), status?.reason ?? ''] as const));
  if (unstored.size === 0 && current.unstored.size === 0) return;
  update({ ...current, unstored });
}

// The cards a read of every card not read yet could still not read: the
// others are read now (filled, or holding none).
export function unreadSet(unread: CardRef[], reason: string): void {
  const next = new Map(unread.map((ref) => [cardKey(ref), reason] as const));
  if (next.size === 0 && current.unread.size === 0) return;
  update({ ...current, unread: next });
}

export function readingSet(reading: boolean): void {
  if (current.reading !== reading) update({ ...current, reading });
}
