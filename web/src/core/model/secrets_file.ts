// Where the back end keeps the cards' passwords and tokens while the system
// keyring cannot: a file only the user reads, named by every load and save
// answer (null while the keyring keeps them).
let current: string | null = null;
const listeners = new Set<() => void>();

export const secretsFile = (): string | null => current;

export function secretsFileSet(file: string | null | undefined): void {
  const next = file ?? null;
  if (next === current) return;
  current = next;
  listeners.forEach((listener) => listener());
}

// Calls `listener` whenever the file changes; returns the unsubscribe function.
export function onSecretsFileChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
