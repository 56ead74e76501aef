import { describe, expect, it } from 'vitest';
import { pageFontsReady } from './page_fonts';

// A font set whose loads answer as `answer` says, recording what was asked.
function fontSet(answer: () => Promise<FontFace[]>) {
  const asked: string[] = [];
  const set = {
    load: (font: string) => {
      asked.push(font);
      return answer();
    },
  } as unknown as FontFaceSet;
  return { set, asked };
}

describe('waiting for the shipped faces', () => {
  it.each([
    { name: 'all load', answer: () => Promise.resolve([]), waitMs: 60_000 },
    { name: 'a face fails', answer: () => Promise.reject(new Error('blocked')), waitMs: 60_000 },
    { name: 'a face never answers', answer: () => new Promise<FontFace[]>(() => {}), waitMs: 0 },
  ])('goes on when $name', async ({ answer, waitMs }) => {
    const { set, asked } = fontSet(answer);
    await expect(pageFontsReady(set, waitMs)).resolves.toBeUndefined();
    expect(new Set(asked.map((font) => /"(.+)"/.exec(font)![1]))).toEqual(new Set(['Cascadia Code', 'DM Sans', 'Space Grotesk']));
  });
});
