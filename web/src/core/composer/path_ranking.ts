// Project paths offered after "@", best first.
export const MAX_MENTIONS = 50;

const depth = (path: string) => (path.replace(/\/$/, '').match(/\//g) ?? []).length;

function inOrder(word: string, path: string): boolean {
  let at = 0;
  for (const char of path) if (char === word[at]) at++;
  return at === word.length;
}

function score(word: string, path: string): number | null {
  if (word === '') return depth(path);
  const lower = path.toLowerCase();
  const base = lower.replace(/\/$/, '').split('/').pop() ?? '';
  if (base.startsWith(word)) return 0;
  if (base.includes(word)) return 1;
  if (lower.startsWith(word)) return 2;
  if (lower.includes(word)) return 3;
  return inOrder(word, lower) ? 4 : null;
}

export function rankPaths(paths: readonly string[], typed: string): string[] {
  const word = typed.toLowerCase();
  return paths
    .filter((path) => path.toLowerCase() !== word)
    .map((path) => ({ path, score: score(word, path) }))
    .filter((entry): entry is { path: string; score: number } => entry.score !== null)
    .sort((a, b) => a.score - b.score || a.path.length - b.path.length || a.path.localeCompare(b.path))
    .slice(0, MAX_MENTIONS)
    .map((entry) => entry.path);
}

// The listed files plus every folder on their paths, folders first.
export function withFolders(files: readonly string[]): string[] {
  const folders = new Set<string>();
  for (const file of files) {
    const parts = file.split('/');
    for (let end = 1; end < parts.length; end++) folders.add(`${parts.slice(0, end).join('/')}/`);
  }
  return [...folders, ...files];
}
