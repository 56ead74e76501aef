import { describe, expect, it } from 'vitest';
import { addressShown, addressToOpen, buttonName, heldButton, keyEvent, pictureFraction, type KeyLike } from './browser_input';
import { devtoolsAddressAllowed } from './devtools_connection';

const key = (key: string, more: Partial<KeyLike> = {}): KeyLike => ({
  key,
  code: more.code ?? `Key${key.toUpperCase()}`,
  keyCode: more.keyCode ?? 65,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...more,
});

describe('browser input', () => {
  it('maps the pointer onto the picture and ignores the letterbox', () => {
    // A 1280×800 picture in a 640×600 viewport: drawn 640×400, 100 px bands above and below.
    const viewport = { left: 10, top: 20, width: 640, height: 600 };
    const natural = { width: 1280, height: 800 };
    expect(pictureFraction(10 + 320, 20 + 300, viewport, natural)).toEqual({ fx: 0.5, fy: 0.5 });
    expect(pictureFraction(10 + 320, 20 + 50, viewport, natural)).toBeNull();
    expect(pictureFraction(5, 300, viewport, natural)).toBeNull();
    // No picture yet: a natural size of 0 counts as 1.
    expect(pictureFraction(10 + 320, 20 + 300, viewport, { width: 0, height: 0 })).toEqual({ fx: 0.5, fy: 0.5 });
  });

  it('names buttons, and moves carry the button held', () => {
    expect([0, 1, 2, 3].map(buttonName)).toEqual(['left', 'middle', 'right', 'left']);
    expect([0, 1, 2, 4, 3].map(heldButton)).toEqual(['none', 'left', 'right', 'middle', 'left']);
  });

  it('turns keys into key events, shortcuts into commands', () => {
    const cases: [string, 'down' | 'up', KeyLike, Record<string, unknown> | null][] = [
      ['a letter', 'down', key('a'), { type: 'keyDown', text: 'a', unmodifiedText: 'a', modifiers: 0 }],
      ['Enter', 'down', key('Enter', { code: 'Enter', keyCode: 13 }), { type: 'keyDown', text: '\r' }],
      ['an arrow', 'down', key('ArrowLeft', { code: 'ArrowLeft', keyCode: 37 }), { type: 'rawKeyDown' }],
      ['Ctrl+A', 'down', key('a', { ctrlKey: true }), { type: 'rawKeyDown', modifiers: 2, commands: ['selectAll'] }],
      ['Meta+Z', 'down', key('Z', { metaKey: true, shiftKey: true }), { modifiers: 12, commands: ['undo'] }],
      ['Ctrl+V', 'down', key('v', { ctrlKey: true }), null],
      ['Shift+Escape', 'down', key('Escape', { shiftKey: true, code: 'Escape', keyCode: 27 }), null],
      ['a key up', 'up', key('a', { altKey: true }), { type: 'keyUp', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 1 }],
    ];
    for (const [what, kind, event, expected] of cases) {
      const params = keyEvent(kind, event);
      if (expected === null) expect(params, what).toBeNull();
      else expect(params, what).toMatchObject(expected);
    }
    expect(keyEvent('down', key('ArrowLeft', { code: 'ArrowLeft' }))).not.toHaveProperty('text');
    expect(keyEvent('down', key('a', { ctrlKey: true }))).not.toHaveProperty('text');
  });

  it('opens typed addresses over http unless they carry a scheme', () => {
    const cases: [string, string | null][] = [
      ['  ', null],
      ['localhost:3000', 'http://localhost:3000'],
      ['example.com/a', 'http://example.com/a'],
      ['about:blank', 'about:blank'],
      [' https://x.test ', 'https://x.test'],
    ];
    for (const [typed, url] of cases) expect(addressToOpen(typed), typed).toBe(url);
    expect(addressShown('about:blank')).toBe('');
    expect(addressShown('http://a/')).toBe('http://a/');
  });

  it('connects only to the relay on the loopback address', () => {
    expect(devtoolsAddressAllowed('ws://127.0.0.1:9222/devtools/browser/0123abcd')).toBe(true);
    for (const address of [
      'ws://evil.test:9222/devtools/browser/x',
      'wss://127.0.0.1:9222/devtools/browser/x',
      'ws://127.0.0.1:9222/devtools/page/x',
      'ws://127.0.0.1.evil.test:9222/devtools/browser/x',
      'ws://127.0.0.1:9222/devtools/browser/x?y',
    ])
      expect(devtoolsAddressAllowed(address), address).toBe(false);
  });
});
