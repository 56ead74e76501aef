import { describe, expect, it } from 'vitest';
import { formatNumber } from './text';

describe('numbers in Brazilian Portuguese', () => {
  const locale = new Intl.NumberFormat('pt-BR');
  it.each([0, 1, 7, -3, 999, 1000, 1234, 12345, 2.5, -1500.75, 1e9])('writes %d as the locale does', (value) => {
    expect(formatNumber(value)).toBe(locale.format(value));
  });
});
