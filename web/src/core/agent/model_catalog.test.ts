import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import {
  forgetCatalog,
  loadCatalog,
  loadedCatalog,
  OPENCODE_NO_MODELS,
  parseModelList,
  parseOpencodeCatalog,
  parseOpencodeProviders,
} from './model_catalog';

describe('catalogue answers', () => {
  it('reads the Codex list, skipping entries without an identifier', () => {
    const answer = [
      {
        model: 'gpt-5',
        displayName: 'GPT-5',
        isDefault: true,
        defaultReasoningEffort: 'medium',
        supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }, { other: 1 }],
      },
      { model: 'o3' },
      { displayName: 'sem id' },
      'texto',
    ];
    expect(parseModelList(answer)).toEqual([
      {
        model: 'gpt-5',
        displayName: 'GPT-5',
        isDefault: true,
        defaultReasoningEffort: 'medium',
        supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }],
      },
      { model: 'o3', displayName: 'o3', supportedReasoningEfforts: [] },
    ]);
  });

  it('reads a null list as empty', () => {
    expect(parseModelList(null)).toEqual([]);
  });

  it('maps OpenCode efforts and fails on an answer without models', () => {
    expect(parseOpencodeCatalog({ models: [{ model: 'zen/x', displayName: 'X', efforts: ['high'] }], providers: [] })).toEqual([
      { model: 'zen/x', displayName: 'X', supportedReasoningEfforts: [{ reasoningEffort: 'high' }] },
    ]);
    expect(() => parseOpencodeCatalog({ providers: [] })).toThrow(OPENCODE_NO_MODELS);
    expect(() => parseOpencodeCatalog(null)).toThrow(OPENCODE_NO_MODELS);
  });

  it("keeps OpenCode's providers with their key variables, naming a nameless one by its id", () => {
    const providers = [{ id: 'groq', name: 'Groq', env: ['GROQ_API_KEY', 3] }, { id: 'xai', env: null }, { name: 'sem id' }, 'x'];
    expect(parseOpencodeProviders({ models: [], providers })).toEqual([
      { id: 'groq', name: 'Groq', env: ['GROQ_API_KEY'] },
      { id: 'xai', name: 'xai', env: [] },
    ]);
    expect(parseOpencodeProviders({ models: [] })).toEqual([]);
  });
});

describe('catalogue loading', () => {
  it('fetches once while pending and after success', async () => {
    const answer = deferred<{ model: string; displayName: string; supportedReasoningEfforts: [] }[]>();
    const fetch = vi.fn(() => answer.promise);
    const first = loadCatalog('cursor', fetch);
    expect(loadCatalog('cursor', fetch)).toBe(first);
    answer.resolve([{ model: 'auto', displayName: 'Auto', supportedReasoningEfforts: [] }]);
    await first;
    await loadCatalog('cursor', fetch);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(loadedCatalog('cursor')?.[0].model).toBe('auto');
  });

  it('forgets a failed fetch so the next asker fetches again', async () => {
    const fetch = vi.fn().mockRejectedValueOnce(new Error('sem CLI')).mockResolvedValueOnce([]);
    await expect(loadCatalog('codex', fetch)).rejects.toThrow('sem CLI');
    expect(loadedCatalog('codex')).toBeUndefined();
    await expect(loadCatalog('codex', fetch)).resolves.toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('fetches again once forgotten, and an answer that was forgotten meanwhile is not kept', async () => {
    const stale = deferred<never[]>();
    const fresh = [{ model: 'groq/x', displayName: 'X', supportedReasoningEfforts: [] }];
    const fetch = vi.fn().mockReturnValueOnce(stale.promise).mockResolvedValueOnce(fresh);
    const first = loadCatalog('opencode', fetch);
    forgetCatalog('opencode');
    await expect(loadCatalog('opencode', fetch)).resolves.toEqual(fresh);
    stale.resolve([]);
    await first;
    expect(loadedCatalog('opencode')).toEqual(fresh);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
