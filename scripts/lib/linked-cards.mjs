// Which linked card a tool call touched, from the init's "cards" entries:
// a card's tool servers by name, or its folders and files by path.
import { isAbsolute, relative, resolve } from 'node:path';
import { emit } from './adapter-protocol.mjs';

function inside(folder, path) {
  const rel = relative(folder, path);
  return rel === '' || (!rel.startsWith('..') && !isAbsolute(rel));
}

export class LinkedCards {
  constructor(init) {
    this.cards = Array.isArray(init.cards) ? init.cards.filter((card) => card && typeof card.id === 'string') : [];
    this.cwd = typeof init.cwd === 'string' ? init.cwd : '';
  }

  #notify(card) {
    if (card) emit('card', { card: card.id });
  }

  usedServer(server) {
    this.#notify(this.cards.find((card) => Array.isArray(card.servers) && card.servers.includes(server)));
  }

  usedPath(path) {
    if (typeof path !== 'string' || !path) return;
    const full = resolve(this.cwd || '/', path);
    this.#notify(this.cards.find((card) => Array.isArray(card.path) && card.path.some((p) => typeof p === 'string' && p && inside(p, full))));
  }
}
