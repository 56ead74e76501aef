// The secrets of restored cards that the keyring did not give at the restore
// (its unlock prompt dismissed): each such card keeps `secretsFrom`, the copy
// and the card's ids there (as one text, which the restored workspace's new
// ids leave alone), until they are read from that copy again, in this run or
// a later one.
import { workspaces_history_read, type HistoryRead } from '../commands/storage';
import { errorText } from '../error_text';
import { cardSecretSlots, withCardSecrets, type CardSecretChange } from '../model/card_secrets';
import { cardKey, type CardRef } from '../model/card_secret_status';
import type { ApiCard, CardBase, DatabaseCard, Workspace } from '../model/types';
import { showFailure, showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

type SecretList = CardSecretChange['list'];
const SECRET_LISTS: SecretList[] = ['apis', 'databases'];
const COPY_GONE = 'Cópia não encontrada.';

interface SecretsFrom {
  copy: string;
  workspace: string;
  card: string;
}

function secretsFromOf(card: CardBase): SecretsFrom | null {
  if (typeof card.secretsFrom !== 'string') return null;
  try {
    const [copy, workspace, id] = JSON.parse(card.secretsFrom) as unknown[];
    return typeof copy === 'string' && typeof workspace === 'string' && typeof id === 'string'
      ? { copy, workspace, card: id }
      : null;
  } catch {
    return null;
  }
}

export const restoredSecretsWaiting = (card: CardBase): boolean => secretsFromOf(card) !== null;

// Workspaces of copy `copy`, as it holds them, with the cards in `unread`
// marked as waiting for their secrets.
export function markUnreadRestored(workspaces: Workspace[], copy: string, unread: CardRef[]): Workspace[] {
  const waiting = new Set(unread.map(cardKey));
  return workspaces.map((workspace) => {
    const marked = { ...workspace };
    for (const list of SECRET_LISTS) {
      const cards = workspace[list] as CardBase[] | undefined;
      if (!cards) continue;
      (marked as Record<string, unknown>)[list] = cards.map((card) =>
        waiting.has(cardKey({ workspace: workspace.id, list, card: card.id }))
          ? { ...card, secretsFrom: JSON.stringify([copy, workspace.id, card.id]) }
          : card,
      );
    }
    return marked;
  });
}

// The workspaces without the marks, as they leave the program in an export.
export function withoutRestoreMarks(workspaces: Workspace[]): Workspace[] {
  return workspaces.map((workspace) => {
    const bare = { ...workspace };
    for (const list of SECRET_LISTS) {
      const cards = workspace[list] as CardBase[] | undefined;
      if (cards)
        (bare as Record<string, unknown>)[list] = cards.map(({ secretsFrom: _mark, ...card }) => card as CardBase);
    }
    return bare;
  });
}

interface Waiting extends CardRef {
  list: SecretList;
  from: SecretsFrom;
}

function waitingCards(workspaces: Workspace[]): Waiting[] {
  const found: Waiting[] = [];
  for (const workspace of workspaces)
    for (const list of SECRET_LISTS)
      for (const card of (workspace[list] ?? []) as CardBase[]) {
        const from = secretsFromOf(card);
        if (from) found.push({ workspace: workspace.id, list, card: card.id, from });
      }
  return found;
}

// Puts the secrets read from a copy in the restored cards waiting for them
// (a slot the user filled meanwhile keeps the user's value), and unmarks them.
function applyCopy(store: AppStore, waiting: Waiting[], read: HistoryRead | null): Waiting[] {
  const unread = new Set((read?.secretsUnread?.cards ?? []).map(cardKey));
  const changes: CardSecretChange[] = [];
  const done = new Set<string>();
  for (const entry of waiting) {
    const fromKey = cardKey({ workspace: entry.from.workspace, list: entry.list, card: entry.from.card });
    if (read && unread.has(fromKey)) continue;
    done.add(cardKey(entry));
    const source = read?.state.workspaces.find((workspace) => workspace.id === entry.from.workspace);
    const old = (source?.[entry.list] as (ApiCard | DatabaseCard)[] | undefined)?.find((card) => card.id === entry.from.card);
    if (old) changes.push({ workspace: entry.workspace, list: entry.list, card: entry.card, set: cardSecretSlots(entry.list, old) });
  }
  store.setState((state) => {
    const filled = withCardSecrets(state.workspaces, changes);
    const workspaces = filled.map((workspace) => {
      let copy = workspace;
      for (const list of SECRET_LISTS) {
        const cards = workspace[list] as CardBase[] | undefined;
        if (!cards?.some((card) => done.has(cardKey({ workspace: workspace.id, list, card: card.id })))) continue;
        const unmarked = cards.map((card) => {
          if (!done.has(cardKey({ workspace: workspace.id, list, card: card.id }))) return card;
          const { secretsFrom: _mark, ...rest } = card;
          return rest as CardBase;
        });
        copy = { ...copy, [list]: unmarked };
      }
      return copy;
    });
    return { workspaces };
  });
  return waiting.filter((entry) => !done.has(cardKey(entry)));
}

// Reads the copies again (the keyring may ask for its password once) and
// fills the restored cards waiting for them. Whether none waits any more.
export async function fetchRestoredSecrets(store: AppStore): Promise<boolean> {
  const byCopy = new Map<string, Waiting[]>();
  for (const entry of waitingCards(store.getState().workspaces))
    byCopy.set(entry.from.copy, [...(byCopy.get(entry.from.copy) ?? []), entry]);
  let left = 0;
  for (const [copy, waiting] of byCopy) {
    let read: HistoryRead;
    try {
      read = await workspaces_history_read(copy);
    } catch (error) {
      if (errorText(error) !== COPY_GONE) {
        showFailure(store, error, 'Não foi possível ler a cópia restaurada');
        left += waiting.length;
        continue;
      }
      applyCopy(store, waiting, null);
      showToast(
        store,
        'A cópia de onde vinham as senhas e os tokens de cards restaurados não existe mais: preencha-os de novo nesses cards.',
        'error',
      );
      continue;
    }
    const still = applyCopy(store, waiting, read);
    left += still.length;
    // One dismissed prompt answers for this action: the other copies wait too.
    if (still.length > 0) {
      if (read.secretsUnread) showToast(store, read.secretsUnread.error, 'error');
      return false;
    }
  }
  return left === 0;
}
