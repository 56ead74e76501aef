// What a page tells the others when its change replaced a value they wrote
// meanwhile, and how the page that wrote it knows its own value: a mark made
// from the value and where it sits, which both pages make alike.
import { nameOf, type ReplacedValue, type ValuePath } from '../model/snapshot_rebase';
import type { WorkspaceSnapshot } from '../model/types';
import { valueAt } from '../model/value_paths';
import { namesList } from '../text';

// cyrb53: a fast 53-bit hash of the text's UTF-16 code units, as 14
// hexadecimal digits. A mark only has to tell one page's values apart.
function cyrb53(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, '0');
}

export const replacedMark = ({ path, value }: ReplacedValue): string => cyrb53(JSON.stringify([path, value]));

// How a field is named to the user, by its member name.
const FIELDS: Record<string, string> = {
  title: 'o título',
  body: 'o texto',
  name: 'o nome',
  description: 'a descrição',
  instructions: 'as instruções',
  prompt: 'o prompt',
  url: 'a página inicial',
  baseUrl: 'a URL base',
  path: 'o caminho',
  cwd: 'a pasta',
  command: 'o comando',
  time: 'o horário',
  global: 'as instruções globais',
  token: 'o token',
  password: 'a senha',
  user: 'o usuário',
  key: 'o nome',
  value: 'o valor',
  theme: 'o tema',
  accent: 'a cor de destaque',
};

// The field at `path` as the user knows it: its name and the record it belongs to.
export function fieldName(snapshot: WorkspaceSnapshot, path: ValuePath): string {
  const field = path[path.length - 1];
  // The innermost record of a list on the way: the one whose id follows its list's name.
  for (let end = path.length - 1; end >= 2; end--) {
    const record = valueAt(snapshot, path.slice(0, end));
    if (typeof record === 'object' && record !== null && (record as { id?: unknown }).id === path[end - 1]) {
      const named = nameOf(record, path[end - 2]);
      return FIELDS[field] ? `${FIELDS[field]} de ${named}` : named;
    }
  }
  return FIELDS[field] ?? `“${field}”`;
}

// The one line that tells the user another page's later edit replaced theirs
// (its last key came after the user's: held_edit).
export function replacedMessage(names: string[]): string {
  return `Outra página mudou ${namesList(names)} depois de você; ficou a mudança feita lá.`;
}
