// Notes: their colours, their size when none is stored, and the small fixed
// lean each takes from its id.
import { NOTE_COLORS, type NoteColor } from '../constants';
import type { NoteCard, Size } from './types';

export const NOTE_COLOR_NAMES: Record<NoteColor, string> = {
  amarelo: 'Amarelo',
  rosa: 'Rosa',
  azul: 'Azul',
  verde: 'Verde',
  laranja: 'Laranja',
};

export const NOTE_SIZE: Size = { width: 240, height: 230 };
export const NOTE_MIN_SIZE: Size = { width: 180, height: 150 };
export const NOTE_TITLE_MAX = 120;

export const noteColor = (note: NoteCard): NoteColor => (NOTE_COLORS.includes(note.color as NoteColor) ? note.color! : 'amarelo');

const TILT_STEP_DEG = 0.6;

// One of -1.2, -0.6, 0, 0.6 and 1.2 degrees, the same for the same id.
export function noteTilt(id: string): number {
  let hash = 0;
  for (let i = 0; i < id.length; i++) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) | 0;
  return ((Math.abs(hash) % 5) - 2) * TILT_STEP_DEG;
}
