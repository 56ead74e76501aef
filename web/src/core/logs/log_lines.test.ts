import { describe, expect, it } from 'vitest';
import { appendLines, DEFAULT_ERRORS, errorWords, lineClass, shownLines, type LogLine } from './log_lines';

const lines = (texts: string[], from = 0): LogLine[] => texts.map((text, i) => ({ seq: from + i, text }));

describe('log line classes', () => {
  const words = errorWords('');
  it.each([
    ['── processo encerrado (código 1) ──', 'mark'],
    ['── error in a mark ──', 'mark'],
    ['TypeError: x is undefined', 'error'],
    ['DEPRECATED: use y', 'warn'],
    ['Warning: slow query', 'warn'],
    ['GET / 200', ''],
  ])('%s', (text, cls) => expect(lineClass(text, words)).toBe(cls));

  it('takes the card words trimmed and lower-cased, else the default', () => {
    expect(errorWords(' Boom | | Crash ')).toEqual(['boom', 'crash']);
    expect(errorWords('  ')).toEqual(DEFAULT_ERRORS.split('|'));
    expect(lineClass('kaboom', errorWords(' Boom | crash'))).toBe('error');
    expect(lineClass('an error', errorWords('boom'))).toBe('');
  });
});

describe('kept and shown lines', () => {
  it('keeps the newest 5,000', () => {
    const kept = appendLines(lines(Array(4990).fill('a')), lines(Array(20).fill('b'), 4990));
    expect(kept).toHaveLength(5000);
    expect(kept[0].seq).toBe(10);
    expect(kept.at(-1)?.seq).toBe(5009);
  });

  it('filters, keeps only errors and shows the newest 1,500', () => {
    const kept = lines(['Server ready', 'ERROR one', 'warn two', 'error READY']);
    const words = errorWords('');
    expect(shownLines(kept, ' ready ', false, words).lines.map((l) => l.text)).toEqual(['Server ready', 'error READY']);
    expect(shownLines(kept, '', true, words)).toEqual({ lines: [kept[1], kept[3]], errors: 2 });
    expect(shownLines(kept, 'nada', false, words)).toEqual({ lines: [], errors: 2 });
    const many = shownLines(lines(Array(2000).fill('x')), '', false, words).lines;
    expect(many).toHaveLength(1500);
    expect(many[0].seq).toBe(500);
  });
});
