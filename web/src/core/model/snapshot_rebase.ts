// Taking a newer stored snapshot without losing the page's own change: what
// the page changed since the snapshot both were made from (`base`) is applied
// again onto the stored one (`theirs`). Records with ids (workspaces,
// instances, links, cards, messages) are matched by id, lists of ids as sets,
// the order of a list's records and every other value as a whole; where both
// changed one value, the later change wins (`later`, by the times of the
// edits where both are known). A text of the other page's that the page's
// replaces is named in `replaced`, for the page that wrote it to be told; a
// text of the page's that gives way is named in `yielded`, for the page to
// say so. A change inside something another page removed cannot be kept: it
// is named in `lost`. A save of the page's whose answer never came (`sent`)
// may have landed: where the store holds what it sent, that is where the
// page's change since starts from, and a record it added that the store has
// removed since (its removal has a time) stays removed.
import { namesList } from '../text';
import type { Workspace, WorkspaceSnapshot } from './types';
import { workspaceWithoutInstance } from './workspace';

type Value = unknown;
type Entries = Record<string, Value>;
type Keyed = Entries & { id: string };

// Where a value sits in a snapshot: member names, and the id of a record in a list.
export type ValuePath = string[];

// A value another page stored that this page's change replaces.
export interface ReplacedValue {
  path: ValuePath;
  value: Value;
}

export interface Rebased {
  snapshot: WorkspaceSnapshot;
  // What the page changed that another page removed, as the user knows it.
  lost: string[];
  // Texts another page stored that the page's own change replaces.
  replaced: ReplacedValue[];
  // Where a text of the page's own gave way to another page's later change.
  yielded: ValuePath[];
}

// Whose change to one value is the later one where both changed it.
export type Later = 'mine' | 'theirs';

export interface RebaseOptions {
  // For every value, or by where it sits; the page's unless told.
  later?: Later | ((path: ValuePath) => Later);
  // What the page's last save sent when the answer never came.
  sent?: WorkspaceSnapshot;
  // Whether another page removed the record at a path after it was stored.
  removedThere?: (path: ValuePath) => boolean;
  // Whose edit at a path (or inside it) is the later one where the times of
  // both are known, even one that set again what both started from.
  timed?: (path: ValuePath) => Later | undefined;
}

export const isEntries = (value: Value): value is Entries =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A list whose members are all records with ids, matched by id.
export const isKeyedList = (value: Value): value is Keyed[] =>
  Array.isArray(value) && value.every((item) => isEntries(item) && typeof item.id === 'string');

// The order of a list's records is a value of its own, at this step after the list's path.
export const ORDER = '#order';

// The ids of `list` that `among` holds, in the list's order.
export const idsAmong = (list: { id: string }[], among: Set<string>): string[] => list.filter((item) => among.has(item.id)).map((item) => item.id);

// Equal as JSON: a member holding undefined counts as missing.
export function jsonEqual(a: Value, b: Value): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((item, i) => jsonEqual(item, b[i]));
  }
  if (!isEntries(a) || !isEntries(b)) return false;
  const keys = (entries: Entries) => Object.keys(entries).filter((key) => entries[key] !== undefined);
  const own = keys(a);
  return own.length === keys(b).length && own.every((key) => jsonEqual(a[key], b[key]));
}

// How a removed record is named to the user, by the list or member it was in.
const UNNAMED: Record<string, string> = {
  workspaces: 'um workspace',
  nodes: 'uma instância',
  edges: 'uma ligação',
  notes: 'uma nota',
  accounts: 'uma conta',
  messages: 'uma mensagem',
  memory: 'o card de memória',
  git: 'o plugin Git',
  board: 'o acesso ao quadro',
  headers: 'um header',
};

export function nameOf(value: Value, where: string): string {
  const entries = isEntries(value) ? value : {};
  const data = isEntries(entries.data) ? entries.data : {};
  // A header row by its name.
  const named = [entries.name, entries.title, data.name, where === 'headers' ? entries.key : undefined].find((text) => typeof text === 'string' && text.trim());
  return named ? `“${named as string}”` : UNNAMED[where] ?? 'um card';
}

class Merge {
  readonly lost: string[] = [];
  readonly replaced: ReplacedValue[] = [];
  readonly yielded: ValuePath[] = [];

  constructor(
    private readonly later: (path: ValuePath) => Later,
    // Whether a save of the page's may have landed unanswered.
    private readonly hasSent: boolean,
    // Whether another page removed the record at a path after it was stored.
    private readonly removedThere: (path: ValuePath) => boolean,
    private readonly timed: (path: ValuePath) => Later | undefined,
  ) {}

  value(was: Value, mine: Value, theirs: Value, where: string, path: ValuePath, sent: Value): Value {
    // The store holds what the page's unanswered save sent: it landed, and
    // the page's change since starts from there.
    const from = this.hasSent && jsonEqual(theirs, sent) ? sent : was;
    // Made on both pages (a plugin turned on in each): made from nothing.
    let base = from === undefined && Array.isArray(mine) && Array.isArray(theirs) ? [] : from ?? (isEntries(mine) && isEntries(theirs) ? {} : from);
    if (this.hasSent && Array.isArray(base) && Array.isArray(theirs) && Array.isArray(sent)) base = this.withLanded(base, sent, theirs, path);
    // Where the unanswered save changed something inside, which side changed
    // what is told member by member.
    const whole = !this.hasSent || jsonEqual(sent, base) || !(isEntries(theirs) || Array.isArray(theirs));
    if (jsonEqual(mine, theirs)) return mine;
    if (whole && jsonEqual(mine, base) && this.timed(path) !== 'mine') return theirs;
    if (whole && jsonEqual(theirs, base) && this.timed(path) !== 'theirs') return mine;
    if (isEntries(base) && isEntries(mine) && isEntries(theirs)) return this.entries(base, mine, theirs, path, sent);
    if (Array.isArray(base) && Array.isArray(mine) && Array.isArray(theirs)) {
      if (isKeyedList([...base, ...mine, ...theirs]))
        return this.keyed(base as Keyed[], mine as Keyed[], theirs as Keyed[], where, path, isKeyedList(sent) ? sent : []);
      if ([...base, ...mine, ...theirs].every((item) => typeof item === 'string'))
        return texts(base as string[], mine as string[], theirs as string[]);
    }
    // Changed on both pages. A text typed on the page whose change gives way
    // is named, so that it hears of it.
    if (this.later(path) === 'theirs') {
      if (typeof mine === 'string' && theirs !== undefined) this.yielded.push(path);
      return theirs;
    }
    if (typeof theirs === 'string' && mine !== undefined) this.replaced.push({ path, value: theirs });
    return mine;
  }

  private entries(base: Entries, mine: Entries, theirs: Entries, path: ValuePath, sent: Value): Entries {
    const merged: Entries = {};
    for (const key of new Set([...Object.keys(theirs), ...Object.keys(mine)])) {
      const [was, own, other] = [base[key], mine[key], theirs[key]];
      let value: Value;
      if (other === undefined && isEntries(was) && own !== undefined && !jsonEqual(own, was)) {
        // Another page turned it off (a plugin, the memory card): it stays off.
        this.lost.push(nameOf(was, key));
        value = undefined;
      } else value = this.value(was, own, other, key, [...path, key], isEntries(sent) ? sent[key] : undefined);
      if (value !== undefined) merged[key] = value;
    }
    return merged;
  }

  private keyed(base: Keyed[], mine: Keyed[], theirs: Keyed[], where: string, path: ValuePath, sent: Keyed[]): Keyed[] {
    const byId = (list: Keyed[]) => new Map(list.map((item) => [item.id, item]));
    const [was, own, sentById] = [byId(base), byId(mine), byId(sent)];
    const merged: Keyed[] = [];
    for (const other of theirs) {
      const ownItem = own.get(other.id);
      // Gone from the page: removed there, or never seen there (added meanwhile).
      if (ownItem === undefined) {
        if (!was.has(other.id)) merged.push(other);
        continue;
      }
      const wasItem = was.get(other.id);
      merged.push(wasItem === undefined ? ownItem : (this.value(wasItem, ownItem, other, where, [...path, other.id], sentById.get(other.id)) as Keyed));
    }
    const stored = byId(theirs);
    // The last of the page's records that the merged list holds: one the page
    // added goes right after it, whatever the other page removed in between.
    let anchor: string | undefined;
    for (const ownItem of mine) {
      if (!stored.has(ownItem.id)) {
        const wasItem = was.get(ownItem.id);
        if (wasItem !== undefined) {
          if (!jsonEqual(ownItem, wasItem)) this.lost.push(nameOf(wasItem, where));
          continue;
        }
        // Added by the page.
        const at = anchor === undefined ? -1 : merged.findIndex((item) => item.id === anchor);
        merged.splice(at + 1, 0, ownItem);
      }
      anchor = ownItem.id;
    }
    return this.ordered(merged, base, mine, theirs, path);
  }

  // The records both pages kept stand in the order the page gave them where
  // it moved them, unless the other page's move is the later one.
  private ordered(merged: Keyed[], base: Keyed[], mine: Keyed[], theirs: Keyed[], path: ValuePath): Keyed[] {
    const [stored, held] = [new Set(theirs.map((item) => item.id)), new Set(mine.map((item) => item.id))];
    const kept = new Set(base.filter((item) => stored.has(item.id) && held.has(item.id)).map((item) => item.id));
    const [from, own, other] = [idsAmong(base, kept), idsAmong(mine, kept), idsAmong(theirs, kept)];
    const timed = this.timed([...path, ORDER]);
    if (jsonEqual(own, other) || (jsonEqual(own, from) && timed !== 'mine')) return merged;
    if ((!jsonEqual(other, from) || timed === 'theirs') && this.later([...path, ORDER]) === 'theirs') return merged;
    const place = new Map(mine.map((item, index) => [item.id, index]));
    const moved = merged.filter((item) => place.has(item.id)).sort((a, b) => place.get(a.id)! - place.get(b.id)!);
    return merged.map((item) => (place.has(item.id) ? moved.shift()! : item));
  }

  // A list's members as both pages started from them: with those the
  // unanswered save added that landed, as the store holds them or as it
  // removed them since; in the order it sent where the store keeps that order.
  private withLanded(base: Value[], sent: Value[], theirs: Value[], path: ValuePath): Value[] {
    const idOf = (item: Value) => (isEntries(item) ? item.id : item);
    const held = new Set(theirs.map(idOf));
    const had = new Map(base.map((item) => [idOf(item), item]));
    const landed = (id: unknown) => held.has(id) || (typeof id === 'string' && this.removedThere([...path, id]));
    const starts = sent.filter((item) => had.has(idOf(item)) || landed(idOf(item)));
    const sentIds = new Set(starts.map(idOf));
    const stored = (list: Value[]) => list.map(idOf).filter((id) => sentIds.has(id) && held.has(id));
    if (jsonEqual(stored(starts), stored(theirs)))
      return [...starts.map((item) => had.get(idOf(item)) ?? item), ...base.filter((item) => !sentIds.has(idOf(item)))];
    return [...base, ...starts.filter((item) => !had.has(idOf(item)))];
  }
}

// Lists of ids (a card's links, the board's access list) as sets.
function texts(base: string[], mine: string[], theirs: string[]): string[] {
  const merged = theirs.filter((id) => mine.includes(id) || !base.includes(id));
  for (const id of mine) if (!base.includes(id) && !merged.includes(id)) merged.push(id);
  return merged;
}

// An instance removed by either page takes with it what still points at it
// (links, card and memory connections, the board's access). What survived
// the merge pointing at one that another page removed was made here: it is
// named in `lost`.
function withoutRemovedInstances(merged: Workspace, base: Workspace | undefined, mine: Workspace | undefined, lost: string[]): Workspace {
  const present = new Set(merged.nodes.map((node) => node.id));
  const removed = [...(base?.nodes ?? []), ...(mine?.nodes ?? [])].filter((node) => !present.has(node.id));
  let pruned = merged;
  for (const node of new Map(removed.map((node) => [node.id, node])).values()) {
    const without = workspaceWithoutInstance(pruned, node.id);
    if (jsonEqual(without, pruned)) continue;
    pruned = without;
    if (mine?.nodes.some((own) => own.id === node.id)) lost.push(nameOf(node, 'nodes'));
  }
  return pruned;
}

export function snapshot_rebase(
  base: WorkspaceSnapshot,
  mine: WorkspaceSnapshot,
  theirs: WorkspaceSnapshot,
  { later = 'mine', sent, removedThere = () => false, timed = () => undefined }: RebaseOptions = {},
): Rebased {
  const laterAt = typeof later === 'function' ? later : () => later;
  const merge = new Merge(laterAt, sent !== undefined, removedThere, timed);
  const merged = merge.value(base, mine, theirs, 'snapshot', [], sent) as WorkspaceSnapshot;
  const find = (snapshot: WorkspaceSnapshot, id: string) => snapshot.workspaces.find((workspace) => workspace.id === id);
  const workspaces = merged.workspaces.map((workspace) =>
    withoutRemovedInstances(workspace, find(base, workspace.id), find(mine, workspace.id), merge.lost),
  );
  // The tab a page shows is its own.
  const shown = [mine.active, theirs.active].find((id) => workspaces.some((workspace) => workspace.id === id));
  const lost = [...new Set(merge.lost)];
  // Which tab each page shows replaces nothing.
  const replaced = merge.replaced.filter(({ path }) => path[0] !== 'active');
  const yielded = merge.yielded.filter((path) => path[0] !== 'active');
  return { snapshot: { ...merged, workspaces, active: shown ?? workspaces[0]?.id }, lost, replaced, yielded };
}

// The notice for what a rebase could not keep.
export function lostMessage(lost: string[]): string {
  return `Outra página removeu ${namesList(lost)}; o que você mudou ali não foi mantido.`;
}
