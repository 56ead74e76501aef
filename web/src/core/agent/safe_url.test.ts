import { describe, expect, it } from 'vitest';
import { safeLinkUrl } from './safe_url';

describe('safeLinkUrl', () => {
  it.each([
    ['https://example.com/a?b', 'https://example.com/a?b'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['javascript:alert(1)', ''],
    ['JAVASCRIPT:alert(1)', ''],
    ['data:text/html,x', ''],
    ['file:///etc/passwd', ''],
    ['/relativo', ''],
    ['kestrova://app/', ''],
  ])('%s', (url, expected) => {
    expect(safeLinkUrl(url)).toBe(expected);
  });
});
