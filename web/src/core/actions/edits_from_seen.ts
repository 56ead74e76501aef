// An edit the user made in a field, from the value the field showed as they
// began: only a real change is written, and where another page stored a value
// there meanwhile, the edit is the later change and replaces it, and the
// page's next save names that value for the page that wrote it.
import { isEntries, isKeyedList, jsonEqual, type ReplacedValue, type ValuePath } from '../model/snapshot_rebase';
import { valueAt } from '../model/value_paths';
import { cardsOf } from '../model/cards';
import type { CardListName } from '../model/types';
import type { AppStore } from '../state/app_store';
import { changeCard } from './card_actions';

// The page's state, and where the page keeps what its next save replaces
// (the page context's replacing).
export interface EditingPage {
  store: AppStore;
  replacing: (replaced: ReplacedValue) => void;
}

type Fields = Record<string, unknown>;

// What the user typed in a field, and what it showed when they began.
export interface FieldEdit<T> {
  value: T;
  seen: T;
}

// What of `patch` the record (`now`, at `path`) does not hold yet and the user
// changed from what they saw (`seen`).
export function editedFrom(page: Pick<EditingPage, 'replacing'>, path: ValuePath, now: Fields, patch: Fields, seen: Fields): Fields {
  const edited: Fields = {};
  for (const [field, value] of Object.entries(patch)) {
    if (jsonEqual(value, seen[field]) || jsonEqual(value, now[field])) continue;
    if (!jsonEqual(now[field], seen[field])) page.replacing({ path: [...path, field], value: now[field] });
    edited[field] = value;
  }
  return edited;
}

// `root` with `value` at `path` (member names, and the ids of rows in lists).
function withValueAt(root: unknown, path: ValuePath, value: Fields): unknown {
  if (path.length === 0) return value;
  const [step, ...rest] = path;
  if (isKeyedList(root)) return root.map((row) => (row.id === step ? withValueAt(row, rest, value) : row));
  const entries = isEntries(root) ? root : {};
  return { ...entries, [step]: withValueAt(entries[step], rest, value) };
}

// Fields of a part of a card (`part`: its authentication, a header row by
// its id) edited from what they showed, the card's other parts as the store
// holds them now; gives back what was written, or undefined when the card
// or the part is gone.
export function changeCardPartFrom(
  page: EditingPage,
  workspaceId: string,
  list: CardListName,
  id: string,
  part: ValuePath,
  patch: Fields,
  seen: Fields,
): Fields | undefined {
  const workspace = page.store.getState().workspaces.find((entry) => entry.id === workspaceId);
  const card = workspace && cardsOf(workspace, list).find((entry) => entry.id === id);
  const now = card && valueAt(card, part);
  if (!isEntries(now)) return undefined;
  const edited = editedFrom(page, ['workspaces', workspaceId, list, id, ...part], now, patch, seen);
  if (Object.keys(edited).length > 0) {
    const [member, ...inner] = part;
    changeCard(page.store, workspaceId, list, id, { [member]: withValueAt((card as unknown as Fields)[member], inner, { ...now, ...edited }) });
  }
  return edited;
}

// A card's fields edited from what they showed, written by `apply` (by
// default merged into the card); gives back what was written.
export function changeCardFrom(
  page: EditingPage,
  workspaceId: string,
  list: CardListName,
  id: string,
  patch: Fields,
  seen: Fields,
  apply: (edited: Fields) => void = (edited) => changeCard(page.store, workspaceId, list, id, edited),
): Fields {
  const workspace = page.store.getState().workspaces.find((entry) => entry.id === workspaceId);
  const card = workspace && cardsOf(workspace, list).find((entry) => entry.id === id);
  if (!card) return {};
  const edited = editedFrom(page, ['workspaces', workspaceId, list, id], card as unknown as Fields, patch, seen);
  if (Object.keys(edited).length > 0) apply(edited);
  return edited;
}
