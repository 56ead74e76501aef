import { describe, expect, it } from 'vitest';
import { isLongNotice, withError, withNotice, withoutNotice, type Notice } from './notices';

const texts = (notices: Notice[]) => notices.map((notice) => `${notice.kind}:${notice.text}×${notice.count}`);

describe('notice stack', () => {
  it('counts a repeated notice and moves it to the end with a fresh id', () => {
    let notices = withNotice([], 'Falhou');
    notices = withNotice(notices, 'Aviso', 'warning');
    const firstId = notices[0].id;
    notices = withNotice(withNotice(notices, ' Falhou '), 'Falhou');
    expect(texts(notices)).toEqual(['warning:Aviso×1', 'error:Falhou×3']);
    expect(notices[1].id).not.toBe(firstId);
  });

  it('keeps the same text of another kind apart', () => {
    expect(texts(withNotice(withNotice([], 'x', 'info'), 'x', 'error'))).toEqual(['info:x×1', 'error:x×1']);
  });

  it('ignores empty texts and keeps the newest three', () => {
    let notices = withNotice([], '   ');
    expect(notices).toEqual([]);
    for (const text of ['a', 'b', 'c', 'd']) notices = withNotice(notices, text, 'info');
    expect(texts(notices)).toEqual(['info:b×1', 'info:c×1', 'info:d×1']);
  });

  it('setError with an empty text removes only the errors', () => {
    const notices = withError(withNotice(withNotice([], 'w', 'warning'), 'i', 'info'), 'e');
    expect(texts(withError(notices, ''))).toEqual(['warning:w×1', 'info:i×1']);
  });

  it('dismisses by id', () => {
    const notices = withNotice(withNotice([], 'a'), 'b');
    expect(texts(withoutNotice(notices, notices[0].id))).toEqual(['error:b×1']);
  });

  it.each([
    ['x'.repeat(180), false],
    ['x'.repeat(181), true],
    ['1\n2\n3', false],
    ['1\n2\n3\n4', true],
  ])('clamps long texts (%#)', (text, long) => {
    expect(isLongNotice(text)).toBe(long);
  });
});
