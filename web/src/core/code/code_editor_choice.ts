// The editor "Abrir no editor" opens a card's folder with: the one the Git
// settings give the longest repository folder holding it, else the
// workspace's default one; empty when neither is set.
import type { GitSettings } from '../model/types';

// The folder itself, or a folder followed by a path separator.
const contains = (folder: string, path: string) =>
  path === folder || (path.startsWith(folder) && (/[\\/]$/.test(folder) || /[\\/]/.test(path.charAt(folder.length))));

export function chosenEditor(settings: GitSettings | undefined, folder: string): string {
  const repos = Object.entries(settings?.repoIdes ?? {}).filter(([repo, ide]) => ide && contains(repo, folder));
  repos.sort(([a], [b]) => b.length - a.length);
  return repos[0]?.[1] || settings?.ide || '';
}
