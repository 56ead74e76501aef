// The option picker's keyboard and placement rules, apart from the component.
import { lowerPt } from '../../core/text';

export interface PickerOption {
  value: string;
  label: string;
  description?: string;
  disabled?: boolean;
}

const NONE = -1;

// The current value's option, else the first enabled one, else none.
export function initialHighlight(options: readonly PickerOption[], value: string): number {
  const current = options.findIndex((option) => option.value === value);
  if (current !== NONE) return current;
  return options.findIndex((option) => !option.disabled);
}

// The next enabled option in `direction`, wrapping; from none, down goes to the
// first and up to the last. Stays when none is enabled.
export function moveHighlight(options: readonly { disabled?: boolean }[], from: number, direction: 1 | -1): number {
  const count = options.length;
  const start = from === NONE && direction === -1 ? count : from;
  for (let step = 1; step <= count; step++) {
    const index = (((start + step * direction) % count) + count) % count;
    if (!options[index].disabled) return index;
  }
  return from;
}

// The next enabled option after `from` whose label starts with `key`, wrapping.
export function typeAhead(options: readonly PickerOption[], from: number, key: string): number {
  const wanted = lowerPt(key);
  const count = options.length;
  for (let step = 1; step <= count; step++) {
    const index = (((from + step) % count) + count) % count;
    const option = options[index];
    if (!option.disabled && lowerPt(option.label).startsWith(wanted)) return index;
  }
  return from;
}

const OPTION_HEIGHT = 44;
const LIST_MAX_HEIGHT = 250;
const LIST_PADDING = 40;

// Upwards when below is short of what the list needs and above has more room.
export function opensUpward(optionCount: number, spaceBelow: number, spaceAbove: number): boolean {
  const needed = Math.min(LIST_MAX_HEIGHT, OPTION_HEIGHT * optionCount + LIST_PADDING);
  return spaceBelow < needed && spaceAbove > spaceBelow;
}

// Room below and above the field inside the nearest element that scrolls or
// clips vertically (else the window).
export function roomAround(field: HTMLElement): { below: number; above: number } {
  const box = field.getBoundingClientRect();
  let clip: HTMLElement | null = field.parentElement;
  while (clip && !/(auto|scroll|hidden|clip)/.test(getComputedStyle(clip).overflowY)) clip = clip.parentElement;
  const bottom = Math.min(window.innerHeight, clip ? clip.getBoundingClientRect().bottom : Infinity);
  const top = clip ? clip.getBoundingClientRect().top : 0;
  return { below: bottom - box.bottom, above: clip ? box.top - top : 0 };
}
