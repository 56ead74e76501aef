import { describe, expect, it } from 'vitest';
import { rankPaths, withFolders } from './path_ranking';

describe('rankPaths', () => {
  const paths = ['src/', 'src/main.ts', 'src/app/main_window.ts', 'docs/domain.md', 'README.md', 'src/mapping/x.ts'];
  it.each([
    { word: '', expected: ['src/', 'README.md', 'src/main.ts', 'docs/domain.md', 'src/mapping/x.ts', 'src/app/main_window.ts'] },
    { word: 'main', expected: ['src/main.ts', 'src/app/main_window.ts', 'docs/domain.md', 'src/mapping/x.ts'] },
    { word: 'SRC/', expected: ['src/main.ts', 'src/mapping/x.ts', 'src/app/main_window.ts'] },
    { word: 'smx', expected: ['src/mapping/x.ts'] },
    { word: 'zzz', expected: [] },
  ])('"$word"', ({ word, expected }) => {
    expect(rankPaths(paths, word)).toEqual(expected);
  });

  it('offers at most fifty paths', () => {
    expect(rankPaths(Array.from({ length: 60 }, (_, index) => `f${index}`), 'f')).toHaveLength(50);
  });
});

describe('withFolders', () => {
  it('puts every folder on the paths first', () => {
    expect(withFolders(['a/b/c.ts', 'a/d.ts', 'e.ts'])).toEqual(['a/', 'a/b/', 'a/b/c.ts', 'a/d.ts', 'e.ts']);
  });
});
