// The card secret values the back end gave this page and the page shows (a
// load's, a read's of what a load lacked), each by its slot with the time the
// back end gave for it. A slot the page then holds blank is the user's clear
// of what it was given, and each save names such slots: the back end cannot
// tell a blank of its own from that of a page that never had the value.
import type { ValuePath } from './snapshot_rebase';
import { cardKey, type CardRef } from './card_secret_status';
import { secretSlotPath, secretSlotValue, type CardSecretChange } from './card_secrets';
import type { Workspace } from './types';

// The times of the secret values a load gives, by card and slot.
export interface CardSecretTimes extends CardRef {
  list: CardSecretChange['list'];
  set: { pointer: string; at: number }[];
}

// A slot a save holds blank where the page was given a value: the time of
// that value and when the user cleared it.
export interface CardSecretClear extends CardRef {
  list: CardSecretChange['list'];
  pointer: string;
  given: number;
  at: number;
}

interface Given {
  ref: CardRef & { list: CardSecretChange['list'] };
  pointer: string;
  at: number;
}

let given = new Map<string, Given>();

const slotKey = (ref: CardRef, pointer: string) => JSON.stringify([cardKey(ref), pointer]);

function slotIn(workspaces: Workspace[], { workspace, list, card }: CardRef, pointer: string): unknown {
  const cards = workspaces.find((entry) => entry.id === workspace)?.[list as CardSecretChange['list']] as
    | { id: string }[]
    | undefined;
  return secretSlotValue(cards?.find((entry) => entry.id === card), pointer);
}

const filled = (value: unknown): boolean => typeof value === 'string' && value !== '';

// Takes the values a load gave (`times`) into slots where `after` holds them
// and `before` held something else: the page took them. A slot whose value
// the load replaced no longer holds what the page was given there before.
function takeLoaded(before: Workspace[], after: Workspace[], times: CardSecretTimes[]): void {
  for (const [key, { ref, pointer }] of given)
    if (slotIn(before, ref, pointer) !== slotIn(after, ref, pointer)) given.delete(key);
  for (const { set, ...ref } of times)
    for (const { pointer, at } of set) {
      const now = slotIn(after, ref, pointer);
      if (filled(now) && now !== slotIn(before, ref, pointer)) given.set(slotKey(ref, pointer), { ref, pointer, at });
    }
}

// The page starts from a load's `workspaces`.
export function secretsGivenByLoad(workspaces: Workspace[], times: CardSecretTimes[] = []): void {
  given = new Map();
  takeLoaded([], workspaces, times);
}

// The page took a newer stored state: its workspaces went from `before` to `after`.
export function secretsGivenByTake(before: Workspace[], after: Workspace[], times: CardSecretTimes[] = []): void {
  takeLoaded(before, after, times);
}

// A read's values, put into `workspaces` where their slots still held what
// they held without them: those the page now holds were given to it.
export function secretsGivenByRead(workspaces: Workspace[], changes: CardSecretChange[]): void {
  for (const { set, ...ref } of changes)
    for (const { pointer, value, at } of set)
      if (at !== undefined && value !== '' && slotIn(workspaces, ref, pointer) === value)
        given.set(slotKey(ref, pointer), { ref, pointer, at });
}

// The slots `workspaces` (as a save or an export sends them) hold blank
// where the page was given a value, each cleared when `editedAt` says (`now`
// where it says nothing).
export function secretsCleared(
  workspaces: Workspace[],
  editedAt: (path: ValuePath) => number | undefined,
  now: number,
): CardSecretClear[] {
  const cleared: CardSecretClear[] = [];
  for (const { ref, pointer, at } of given.values()) {
    if (slotIn(workspaces, ref, pointer) !== '') continue;
    const edit = editedAt(secretSlotPath(ref, pointer));
    cleared.push({ ...ref, pointer, given: at, at: edit ?? now });
  }
  return cleared;
}
