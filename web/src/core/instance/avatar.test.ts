import { describe, expect, it } from 'vitest';
import { AVATAR_COLORS, avatarFill, avatarHash, derivedAvatar, instanceAvatar, randomAvatar } from './avatar';

describe('avatar hash', () => {
  it.each([
    ['', 2166136261],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('FNV-1a of %j', (text, hash) => {
    expect(avatarHash(text)).toBe(hash);
  });
});

describe('derived avatars', () => {
  it('picks shape, eyes and colour from the hash bytes', () => {
    // 0xbf9cf968: 0x68 % 8 = 0, 0xbf9cf9 % 5 = 1, 0xbf9c % 10 = 2.
    expect(derivedAvatar('foobar')).toEqual({ shape: 'pilula', eyes: 'tracos', color: '#f6b94f' });
  });

  it('never derives the tool colour', () => {
    const colors = new Set(Array.from({ length: 400 }, (_, i) => derivedAvatar(`seed-${i}`).color));
    expect(colors.has('tool')).toBe(false);
    expect(colors.size).toBe(AVATAR_COLORS.length - 1);
  });

  it('prefers the stored avatar over the derived one', () => {
    const stored = { shape: 'gota', eyes: 'feliz', color: 'tool' };
    expect(instanceAvatar('id-1', stored)).toBe(stored);
    expect(instanceAvatar('id-1', undefined)).toEqual(derivedAvatar('id-1'));
  });
});

describe('random avatar', () => {
  it('draws again while the result equals the current avatar', () => {
    const current = derivedAvatar('first');
    const seeds = ['first', 'first', 'second'];
    expect(randomAvatar(current, () => seeds.shift()!)).toEqual(derivedAvatar('second'));
  });
});

describe('avatar fill', () => {
  it.each([
    ['#a993ff', 'codex', '#a993ff'],
    ['tool', 'codex', '#55d4b3'],
    ['tool', 'shell', '#bbd0ed'],
    ['tool', undefined, '#c6ef6a'],
  ])('%s for %s is %s', (color, tool, fill) => {
    expect(avatarFill(color, tool)).toBe(fill);
  });
});
