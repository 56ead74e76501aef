import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { liveLogCommand, shellWord } from './live_log';

describe('live log command', () => {
  it('writes plain values as they are', () => {
    expect(liveLogCommand('/srv/app/compose.yaml', '')).toBe('docker compose -f /srv/app/compose.yaml logs -f --tail 200');
    expect(liveLogCommand('compose.yml', 'web.1_a-b')).toBe('docker compose -f compose.yml logs -f --tail 200 web.1_a-b');
  });

  it.each([
    ['meu serviço', '"meu serviço"'],
    ['a"b', '"a\\"b"'],
    ['$HOME`id`\\x', '"\\$HOME\\`id\\`\\\\x"'],
    ['', '""'],
  ])('quotes %s', (value, quoted) => expect(shellWord(value)).toBe(quoted));

  it('reads back as the same words under sh -c', () => {
    const values = ['/pasta com espaço/compose.yaml', 'a"b$c`d\\e', "it's"];
    for (const value of values) {
      const out = execFileSync('/bin/sh', ['-c', `printf '%s' ${shellWord(value)}`], { encoding: 'utf8' });
      expect(out).toBe(value);
    }
  });
});
