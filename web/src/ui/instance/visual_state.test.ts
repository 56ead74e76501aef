import { describe, expect, it } from 'vitest';
import { menuPlace, visualState } from './visual_state';

describe('card visual state', () => {
  it.each([
    ['iniciando', false, 'working'],
    ['encerrando', true, 'working'],
    ['erro', false, 'error'],
    ['permissão', true, 'attention'],
    ['aguardando resposta', false, 'live'],
    ['ativo', true, 'live'],
    ['encerrado', false, 'idle'],
    ['parado', false, 'idle'],
  ] as const)('%s (open %s) is %s', (status, open, state) => {
    expect(visualState(status, open)).toBe(state);
  });
});

describe('options menu place', () => {
  it.each([
    ['inside the window', [300, 200], { x: 300, y: 200 }],
    ['near the bottom-right corner', [1270, 790], { x: 1030, y: 510 }],
    ['past the top-left edges', [2, -20], { x: 8, y: 8 }],
  ])('%s', (_, [x, y], expected) => {
    expect(menuPlace(x, y, 1280, 800)).toEqual(expected);
  });
});
