// Instance avatars: the three choices, the one derived from a text and a random
// one that differs from the current.
import { toolInfo } from '../constants';
import { newId } from '../ids';
import type { Avatar } from '../model/types';

export const AVATAR_SHAPES = [
  { id: 'pilula', label: 'Pílula' },
  { id: 'losango', label: 'Losango' },
  { id: 'nuvem', label: 'Nuvem' },
  { id: 'escudo', label: 'Escudo' },
  { id: 'folha', label: 'Folha' },
  { id: 'trevo', label: 'Trevo' },
  { id: 'estrela', label: 'Estrela' },
  { id: 'gota', label: 'Gota' },
] as const;

export const AVATAR_EYES = [
  { id: 'pontos', label: 'Pontos' },
  { id: 'tracos', label: 'Traços' },
  { id: 'feliz', label: 'Feliz' },
  { id: 'ciclope', label: 'Ciclope' },
  { id: 'visor', label: 'Visor' },
] as const;

export const AVATAR_COLORS = [
  { id: '#c6ef6a', label: 'Lima' },
  { id: '#ff8a72', label: 'Coral' },
  { id: '#f6b94f', label: 'Âmbar' },
  { id: '#5fd3a6', label: 'Menta' },
  { id: '#66b8f6', label: 'Céu' },
  { id: '#a993ff', label: 'Violeta' },
  { id: '#f383bd', label: 'Rosa' },
  { id: '#3fc6cc', label: 'Turquesa' },
  { id: '#d8b88a', label: 'Areia' },
  { id: '#a3afc0', label: 'Ardósia' },
  { id: 'tool', label: 'Cor da ferramenta' },
] as const;

// The colours derivation picks from: every one but the tool's.
const DERIVED_COLORS = AVATAR_COLORS.filter((color) => color.id !== 'tool');

export type Mood = 'idle' | 'working' | 'question' | 'error';

// 32-bit FNV-1a over the UTF-16 units.
export function avatarHash(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function derivedAvatar(seed: string): Avatar {
  const hash = avatarHash(seed);
  return {
    shape: AVATAR_SHAPES[hash % AVATAR_SHAPES.length].id,
    eyes: AVATAR_EYES[(hash >>> 8) % AVATAR_EYES.length].id,
    color: DERIVED_COLORS[(hash >>> 16) % DERIVED_COLORS.length].id,
  };
}

const sameAvatar = (a: Avatar, b: Avatar) => a.shape === b.shape && a.eyes === b.eyes && a.color === b.color;

export function randomAvatar(current?: Avatar, seed: () => string = newId): Avatar {
  for (;;) {
    const avatar = derivedAvatar(seed());
    if (!current || !sameAvatar(avatar, current)) return avatar;
  }
}

export function instanceAvatar(id: string, stored: Avatar | undefined): Avatar {
  return stored ?? derivedAvatar(id);
}

// The fill colour: `tool` stands for the tool's colour.
export function avatarFill(color: string, tool: string | undefined): string {
  if (color !== 'tool') return color;
  return (tool && toolInfo(tool)?.color) || AVATAR_COLORS[0].id;
}

// Offsets each avatar's blink so that a row of them does not blink together.
export function blinkDelayMs(avatar: Avatar): number {
  return -(avatarHash(avatar.shape + avatar.eyes + avatar.color) % 4000);
}
