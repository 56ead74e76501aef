// Edits a view holds back for a moment (a note typed into, a field typed into
// and not left), sent at once when the page saves on its way out.
const flushes = new Set<() => void>();

// Gives back the unregistration.
export function holdEdits(flush: () => void): () => void {
  flushes.add(flush);
  return () => void flushes.delete(flush);
}

export function flushHeldEdits(): void {
  flushes.forEach((flush) => flush());
}
