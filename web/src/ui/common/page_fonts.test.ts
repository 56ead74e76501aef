import { describe, expect, it } from 'vitest';
import { facesReady, FIRST_SCREEN_FACES } from './page_fonts';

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
    await expect(facesReady(FIRST_SCREEN_FACES, set, waitMs)).resolves.toBeUndefined();
    // Each face asked once, in the CSS font shorthand the font set reads.
    expect(asked).toHaveLength(FIRST_SCREEN_FACES.length);
    for (const font of asked) expect(font).toMatch(/^[1-9]00 \d+px "[A-Za-z ]+"$/);
  });
});
