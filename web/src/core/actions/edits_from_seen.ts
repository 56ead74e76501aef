// An edit the user made in a field (held_edit), written into the page's
// snapshot with the time of its last key: only a real change is written;
// where another page stored a value there meanwhile, the later edit stands:
// the user's replaces it, and the page's next save names it for the page that
// wrote it, or gives way to it, and the page says so.
import { heldWrite, type HeldEdit } from '../model/held_edit';
import { isEntries, isKeyedList, type ReplacedValue, type ValuePath } from '../model/snapshot_rebase';
import { valueAt } from '../model/value_paths';
import { cardsOf } from '../model/cards';
import type { CardListName } from '../model/types';
import type { AppStore } from '../state/app_store';
import { changeCard } from './card_actions';

// The page's state, where the page keeps what its next save replaces (the
// page context's replacing), and the saver's times (editedAt, editAt).
export interface EditingPage {
  store: AppStore;
  replacing: (replaced: ReplacedValue) => void;
  // The user's text gave way to a later edit there: the page says so, once.
  gaveWay: (paths: ValuePath[]) => void;
  editedAt: (path: ValuePath) => number | undefined;
  editAt: (at: number, change: () => void) => void;
}

type Fields = Record<string, unknown>;

// What the user typed in a field: the value, what it was typed over, the time of the last key.
export type FieldEdit<T> = HeldEdit<T>;
export type FieldEdits = Record<string, FieldEdit<unknown>>;

// What of `edits` the record (`now`, at `path`) takes, field by field as
// each edit is the later one; the fields where a later edit stands are told
// (unless `tell` is false: a look ahead at what a save would write).
export function editedFrom(page: Omit<EditingPage, 'editAt'>, path: ValuePath, now: Fields, edits: FieldEdits, tell = true): Fields {
  const edited: Fields = {};
  const yielded: ValuePath[] = [];
  for (const [field, edit] of Object.entries(edits)) {
    const at = [...path, field];
    const { write, replaces, yielded: gave } = heldWrite(edit, now[field], page.editedAt(at));
    if (gave) yielded.push(at);
    if (replaces) page.replacing({ path: at, value: now[field] });
    if (write) edited[field] = edit.value;
  }
  if (tell && yielded.length > 0) page.gaveWay(yielded);
  return edited;
}

// Writes `edited` by `apply`, each field timed by its edit's last key.
export function writeTimed(page: Pick<EditingPage, 'editAt'>, edits: FieldEdits, edited: Fields, apply: (patch: Fields) => void): void {
  for (const [field, value] of Object.entries(edited)) page.editAt(edits[field].at, () => apply({ [field]: value }));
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
  edits: FieldEdits,
): Fields | undefined {
  const workspace = page.store.getState().workspaces.find((entry) => entry.id === workspaceId);
  const card = workspace && cardsOf(workspace, list).find((entry) => entry.id === id);
  const now = card && valueAt(card, part);
  if (!isEntries(now)) return undefined;
  const edited = editedFrom(page, ['workspaces', workspaceId, list, id, ...part], now, edits);
  writeTimed(page, edits, edited, (patch) => {
    // The card's other parts as the store holds them as each field is written.
    const current = page.store.getState().workspaces.find((entry) => entry.id === workspaceId);
    const fresh = current && (cardsOf(current, list).find((entry) => entry.id === id) as unknown as Fields | undefined);
    const inPart = fresh && valueAt(fresh, part);
    if (!fresh || !isEntries(inPart)) return;
    const [member, ...inner] = part;
    changeCard(page.store, workspaceId, list, id, { [member]: withValueAt(fresh[member], inner, { ...inPart, ...patch }) });
  });
  return edited;
}

// A card's fields as the user edited them, written by `apply` (by default
// merged into the card); gives back what was written.
export function changeCardFrom(
  page: EditingPage,
  workspaceId: string,
  list: CardListName,
  id: string,
  edits: FieldEdits,
  apply: (edited: Fields) => void = (edited) => changeCard(page.store, workspaceId, list, id, edited),
): Fields {
  const workspace = page.store.getState().workspaces.find((entry) => entry.id === workspaceId);
  const card = workspace && cardsOf(workspace, list).find((entry) => entry.id === id);
  if (!card) return {};
  const edited = editedFrom(page, ['workspaces', workspaceId, list, id], card as unknown as Fields, edits);
  writeTimed(page, edits, edited, apply);
  return edited;
}
