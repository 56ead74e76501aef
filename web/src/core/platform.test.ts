import { describe, expect, it } from 'vitest';
import { detectPlatform, fileManager, normalizeShell, shellDisplayName, shellMetaName, type Platform } from './platform';

describe('detectPlatform', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'linux'],
    ['', 'windows'],
    [undefined, 'windows'],
  ])('%s is %s', (agent, expected) => {
    expect(detectPlatform(agent)).toBe(expected);
  });
});

describe('shells', () => {
  it.each<[string | undefined, Platform, string, string, string]>([
    // stored, platform, runs as, dialog name, node meta line
    [undefined, 'linux', 'bash', 'Bash', 'bash'],
    ['powershell', 'linux', 'bash', 'Bash', 'bash'],
    ['zsh', 'linux', 'zsh', 'Zsh', 'zsh'],
    ['bash', 'linux', 'bash', 'Bash', 'bash'],
    ['bash', 'windows', 'powershell', 'PowerShell', 'PowerShell'],
    ['zsh', 'windows', 'zsh', 'Zsh', 'zsh · Ubuntu'],
    ['', 'macos', 'zsh', 'Zsh', 'zsh'],
  ])('stored %s on %s', (stored, on, runs, name, meta) => {
    expect(normalizeShell(stored, on)).toBe(runs);
    expect(shellDisplayName(stored, on)).toBe(name);
    expect(shellMetaName(stored, on)).toBe(meta);
  });
});

describe('fileManager', () => {
  it.each<[Platform, string, string]>([
    ['windows', 'Abrir no Explorer', 'C:\\Docs\\cliente-x'],
    ['linux', 'Abrir no gerenciador de arquivos', '/home/voce/Docs/cliente-x'],
    ['macos', 'Abrir no Finder', '/Users/voce/Docs/cliente-x'],
  ])('on %s reads %s', (on, open, example) => {
    expect(fileManager(on)).toMatchObject({ open, example });
    expect(fileManager(on).hint).toBe(`Clique duas vezes para ${open.charAt(0).toLowerCase()}${open.slice(1)}`);
  });
});
